# The screen tests run over libraries built with the fixture writers.
target_link_libraries(${target} PRIVATE velmora_dbfixture)
# The temporary home and the program's look, as the whole program runs.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ProgramHome.cpp)
