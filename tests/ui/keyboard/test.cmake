# The keyboard tests walk the screens as the screen pictures stage them (tools/telas, linked as
# its object library of staged states, with the fixture libraries and the numbered video they
# use), in the temporary home and look of the whole program; the keyboard judgements are shared
# (tests/support/Keyboard.cpp).
target_link_libraries(${target} PRIVATE velmora_telas_stages)
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ProgramHome.cpp
                                 ${PROJECT_SOURCE_DIR}/tests/support/Keyboard.cpp)
# The onboard stages play numbered videos through Qt's FFmpeg backend (see tests/lsan.supp).
set(VELMORA_FULL_STACKS ON)
# Walking every staged state in both appearances under the sanitizers takes minutes: the program
# runs as one CTest test under the longer limit, its walk in two parts side by side and the
# onboard card's states and actions in a third, the only one with the full stacks, all started
# first with the screen pictures.
set(VELMORA_ONE_PROCESS ON)
set(VELMORA_PARTS 2)
set(VELMORA_PARTS_TEST Telas/Walk.*)
set(VELMORA_VIDEO_PART ON)
set(VELMORA_VIDEO_TESTS Telas/Action.*/Onboard*)
set(VELMORA_LONG_RUN ON)
