# The library benchmark measures ZavoraCore (Qt); a core-only configuration skips it.
if(TARGET ZavoraCore)
  target_link_libraries(bench_library PRIVATE ZavoraCore Qt6::Core)
else()
  set_target_properties(bench_library PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
