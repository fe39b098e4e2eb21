# The map and splits cards benchmark measures ZavoraUI widgets offscreen on a session of the
# fixture writer; a core-only configuration skips it.
if(TARGET ZavoraUI AND TARGET ZavoraCore)
  target_link_libraries(bench_analysis_map PRIVATE ZavoraUI ZavoraCore velmora_fixture Qt6::Widgets)
  target_include_directories(bench_analysis_map PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
else()
  set_target_properties(bench_analysis_map PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
