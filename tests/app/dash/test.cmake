# The dash tests run the simulator tool (dash-simulado) as a separate process and write session
# files with the fixture writers.
target_link_libraries(${target} PRIVATE velmora_fixture)
add_dependencies(${target} dash-simulado)
target_compile_definitions(${target} PRIVATE
  DASH_SIMULADO="$<TARGET_FILE:dash-simulado>")
