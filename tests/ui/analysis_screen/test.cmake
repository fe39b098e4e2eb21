# The analysis screen tests run over libraries built with the fixture writers, and the shell's
# hooks are tested through the program's own window.
target_link_libraries(${target} PRIVATE velmora_dbfixture VelmoraApp)
# The temporary home and the program's look, as the whole program runs.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ProgramHome.cpp)
# The divider drag again at device pixel ratio 2, as on a high-density screen: the charts' kept
# pictures are copied one to one there too.
add_test(NAME CardsBoard.ADividerDragAtPixelRatio2
         COMMAND ${target} --gtest_filter=CardsBoard.ADividerDragKeepsTheChartsPlotsAndDrawsThemExactlyAtRelease)
set_tests_properties(CardsBoard.ADividerDragAtPixelRatio2 PROPERTIES
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2" TIMEOUT 300)
