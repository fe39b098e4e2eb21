# The server's load benchmark needs the server library, which only the full configurations build.
if(TARGET velmora_servidor_lib)
  # cpp-httplib is the benchmark's client.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(bench_${name} PRIVATE velmora_servidor_lib PkgConfig::HTTPLIB)
  # The pgbench yardstick reads its script from the source tree.
  target_compile_definitions(bench_${name} PRIVATE VELMORA_BANCADA="${CMAKE_CURRENT_SOURCE_DIR}")
else()
  set_target_properties(bench_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
