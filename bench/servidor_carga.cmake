# The server's load benchmark needs the server library, which only the full configurations build.
if(TARGET velmora_servidor_lib)
  target_link_libraries(bench_${name} PRIVATE velmora_servidor_lib)
else()
  set_target_properties(bench_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
