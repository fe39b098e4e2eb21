# SQLite as the yardstick of the record database benchmarks.
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_banco PRIVATE SQLite::SQLite3)
