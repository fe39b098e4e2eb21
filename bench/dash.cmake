# The dash transfer benchmark runs the real client against dash-simulado (a separate process, so
# the peak memory measured is the client's alone). Needs the application core.
if(TARGET ZavoraCore AND TARGET dash-simulado)
  target_link_libraries(bench_dash PRIVATE ZavoraCore Qt6::Core)
  add_dependencies(bench_dash dash-simulado)
  target_compile_definitions(bench_dash PRIVATE DASH_SIMULADO="$<TARGET_FILE:dash-simulado>")
else()
  set_target_properties(bench_dash PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
