# The first-sync benchmark drives the application's sync driver against the backend stand-in; it
# needs both (the full configurations build them) and curl on PATH for its yardstick.
if(TARGET ZavoraCore AND TARGET velmora_servidor_lib)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(bench_${name} PRIVATE ZavoraCore velmora_servidor_lib PkgConfig::HTTPLIB)
else()
  set_target_properties(bench_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
