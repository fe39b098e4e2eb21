# The session-file benchmark builds its input with the fixture writer.
target_link_libraries(bench_xrk PRIVATE velmora_fixture)
