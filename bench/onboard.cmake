# The onboard card benchmark plays a 1080p video made at run time (tools/videofixture, Debian's
# ffmpeg) over a session of the fixture writer; a configuration without the application (core
# only) skips it.
if(TARGET ZavoraUI)
  target_link_libraries(bench_onboard PRIVATE ZavoraUI ZavoraCore velmora_fixture
                        velmora_videofixture Qt6::Widgets)
  target_include_directories(bench_onboard PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
else()
  set_target_properties(bench_onboard PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
