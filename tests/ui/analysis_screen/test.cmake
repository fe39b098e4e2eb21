# The analysis screen tests run over libraries built with the fixture writers, and the shell's
# hooks are tested through the program's own window.
target_link_libraries(${target} PRIVATE velmora_dbfixture VelmoraApp)
# The temporary home and the program's look, as the whole program runs.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ProgramHome.cpp)
