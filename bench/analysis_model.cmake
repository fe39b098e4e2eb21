# The analysis model benchmark measures ZavoraCore (Qt) on a session of the fixture writer; a
# core-only configuration skips it.
if(TARGET ZavoraCore)
  target_link_libraries(bench_analysis_model PRIVATE ZavoraCore velmora_fixture Qt6::Core)
  target_include_directories(bench_analysis_model PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
else()
  set_target_properties(bench_analysis_model PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
