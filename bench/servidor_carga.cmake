# The server's load benchmark needs the server library, which only the full configurations build.
if(TARGET velmora_servidor_lib)
  target_link_libraries(bench_${name} PRIVATE velmora_servidor_lib)
  # The pgbench yardstick reads its script from the source tree.
  target_compile_definitions(bench_${name} PRIVATE VELMORA_BANCADA="${CMAKE_CURRENT_SOURCE_DIR}")
else()
  set_target_properties(bench_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
