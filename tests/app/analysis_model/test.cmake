#The end - to - end test writes its 30 - minute session with the fixture writer.
target_link_libraries(${target} PRIVATE velmora_fixture)
