# The math-channel page benchmark draws widgets (offscreen) over a fixture library; a
# configuration without the application (core only) skips it.
if(TARGET ZavoraUI AND TARGET velmora_dbfixture)
  target_link_libraries(bench_math_channels PRIVATE ZavoraUI ZavoraCore velmora_dbfixture
                        Qt6::Widgets)
else()
  set_target_properties(bench_math_channels PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
