# The onboard tests play numbered videos made at test time (tools/videofixture, with Debian's
# ffmpeg) and open sessions built like the analysis model's tests (the fixture writers).
target_link_libraries(${target} PRIVATE velmora_videofixture velmora_fixture)
# The temporary home and the program's look, as the whole program runs.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ProgramHome.cpp)
# Qt's FFmpeg backend keeps what avcodec_open2 leaves of its options (see tests/lsan.supp); FFmpeg
# is built without frame pointers, so only stacks unwound through its tables reach the frame the
# suppression names.
set(VELMORA_FULL_STACKS ON)
