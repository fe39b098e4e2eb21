# The widget tests open a 30-minute session written by the fixture writer.
target_link_libraries(${target} PRIVATE velmora_fixture)
