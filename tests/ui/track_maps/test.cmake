# The track map screens are tested on the analysis model's synthetic sessions and on libraries
# built with the fixture writers; the map card tests' fake tile service draws the imagery.
target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/app
                                             ${PROJECT_SOURCE_DIR}/tests/ui)
target_link_libraries(${target} PRIVATE velmora_dbfixture)
