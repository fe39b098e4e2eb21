# The registry screens benchmark draws widgets (offscreen) over a fixture library; a configuration
# without the application (core only) skips it.
if(TARGET ZavoraUI AND TARGET velmora_dbfixture)
  target_link_libraries(bench_registry PRIVATE ZavoraUI ZavoraCore velmora_dbfixture Qt6::Widgets)
else()
  set_target_properties(bench_registry PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
