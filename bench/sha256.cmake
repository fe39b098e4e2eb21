# OpenSSL's SHA-256 as the yardstick.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_sha256 PRIVATE OpenSSL::Crypto)
