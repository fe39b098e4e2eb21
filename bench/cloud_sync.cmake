# The first-sync benchmark drives the application's sync driver against the backend stand-in; it
# needs both (the full configurations build them) and curl on PATH for its yardstick.
if(TARGET ZavoraCore AND TARGET velmora_servidor_lib)
  target_link_libraries(bench_${name} PRIVATE ZavoraCore velmora_servidor_lib)
else()
  set_target_properties(bench_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
