# The inflate benchmark measures our decoder beside zlib's uncompress on the same bytes; zlib is a
# yardstick only and is linked nowhere else.
find_package(ZLIB REQUIRED)
target_link_libraries(bench_inflate PRIVATE ZLIB::ZLIB velmora_fixture)
