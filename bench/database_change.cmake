# The database change benchmark drives a downloads store with its sync driver over a fixture
# library; a configuration without the application core skips it.
if(TARGET ZavoraCore AND TARGET velmora_dbfixture)
  target_link_libraries(bench_database_change PRIVATE ZavoraCore velmora_dbfixture Qt6::Core)
else()
  set_target_properties(bench_database_change PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
