# The page is tested over libraries built with the fixture writers.
target_link_libraries(${target} PRIVATE velmora_dbfixture)
