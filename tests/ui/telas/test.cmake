# The picture renderer is run by the test; it must be built first.
add_dependencies(${target} velmora-telas)
target_compile_definitions(${target} PRIVATE VELMORA_TELAS_PROGRAM="$<TARGET_FILE:velmora-telas>")
# Drawing every state takes minutes on a busy two-core machine, more than the per-test limit:
# the program runs as one CTest test, under the longer limit of such programs, and its drawing of
# every state in four parts, four CTest tests side by side, so that it does not hold one core
# alone while the other programs are long done.
set(VELMORA_ONE_PROCESS ON)
set(VELMORA_PARTS 4)
set(VELMORA_PARTS_TEST Telas.EveryStateIsWrittenInBothAppearancesAndIsNotBlank)
# The renderer plays the onboard videos through Qt's FFmpeg backend (see tests/lsan.supp): the
# onboard states are drawn in a part of their own, the only one with the full stacks.
set(VELMORA_FULL_STACKS ON)
set(VELMORA_VIDEO_PART ON)
# The longest test program of all.
set(VELMORA_LONG_RUN ON)
