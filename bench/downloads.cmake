# The downloads store benchmark measures ZavoraCore (Qt) and builds its session files with the
# fixture writer; a core-only configuration skips it.
if(TARGET ZavoraCore)
  target_link_libraries(bench_downloads PRIVATE ZavoraCore Qt6::Core velmora_fixture)
else()
  set_target_properties(bench_downloads PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
