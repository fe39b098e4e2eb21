# The shell tests build the program's composition root and update hook too.
target_link_libraries(${target} PRIVATE VelmoraApp)
# The whole program runs in a temporary home.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ProgramHome.cpp)
# The quitting tests store a synthetic session.
target_link_libraries(${target} PRIVATE velmora_fixture)
