// The anchor of a test group's precompiled header (tests/CMakeLists.txt): the header is compiled
// with this target's flags and reused by every test program of the group. Nothing else here.
