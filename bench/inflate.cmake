# The inflate benchmark measures our decoder beside zlib's uncompress and libdeflate on the same
# bytes; both are yardsticks only and are linked nowhere else.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(bench_inflate PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE velmora_fixture)
