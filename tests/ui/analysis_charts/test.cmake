# The charts card tests open sessions of the model tests' builders and of the fixture writer.
target_link_libraries(${target} PRIVATE velmora_fixture)
target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
