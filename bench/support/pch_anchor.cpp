// The anchor of the benchmarks' precompiled header (bench/CMakeLists.txt): the header is compiled
// with this target's flags and reused by every benchmark program. Nothing else here.
