# The application's session read (ZavoraCore, Qt); a core-only configuration skips it. Its input is
# made by the fixture writer.
if(TARGET ZavoraCore)
  target_link_libraries(bench_session_read PRIVATE ZavoraCore Qt6::Core velmora_fixture)
else()
  set_target_properties(bench_session_read PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
