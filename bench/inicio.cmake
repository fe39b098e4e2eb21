# The start-up benchmark launches the program itself (and a bare Qt window as its yardstick); its
# libraries are written by the fixture library's builder.
if(TARGET velmora AND TARGET velmora_dbfixture)
  add_executable(bench_inicio_vazia ${CMAKE_CURRENT_SOURCE_DIR}/inicio/vazia.cpp)
  target_link_libraries(bench_inicio_vazia PRIVATE Qt6::Widgets)
  target_link_libraries(bench_inicio PRIVATE ZavoraCore velmora_dbfixture Qt6::Core)
  add_dependencies(bench_inicio velmora bench_inicio_vazia)
  target_compile_definitions(bench_inicio PRIVATE
    VELMORA_PROGRAMA="$<TARGET_FILE:velmora>"
    VELMORA_VAZIA="$<TARGET_FILE:bench_inicio_vazia>")
else()
  set_target_properties(bench_inicio PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
