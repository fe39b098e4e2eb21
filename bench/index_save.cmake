# The index save benchmark writes the library's rows through the record database; a core-only
# configuration skips it.
if(TARGET ZavoraCore)
  target_link_libraries(bench_index_save PRIVATE ZavoraCore Qt6::Core)
else()
  set_target_properties(bench_index_save PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
