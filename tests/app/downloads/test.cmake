target_link_libraries(${target} PRIVATE velmora_fixture)
