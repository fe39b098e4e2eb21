# The charts card benchmark draws widgets (offscreen) over a session of the fixture writer; a
# configuration without the application (core only) skips it.
if(TARGET ZavoraUI)
  target_link_libraries(bench_analysis_charts PRIVATE ZavoraUI ZavoraCore velmora_fixture
                        Qt6::Widgets)
  target_include_directories(bench_analysis_charts PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
else()
  set_target_properties(bench_analysis_charts PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
