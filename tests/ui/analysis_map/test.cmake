# The map and splits cards are tested on the analysis model's synthetic sessions.
target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
