// Adler-32, vectorisable. The bytes are taken in blocks of 32; for each of the 32 lanes two
// counters run over a stretch of blocks: s1[l], the sum of the lane's bytes, and s2[l], to which
// s1[l] is added before each block (so each byte counts once for every block after its own). Over
// K blocks following sums a and b, the sequential definition gives
//     a' = a + sum s1
//     b' = b + 32 K a + 32 sum (s2 + s1) - sum l s1[l]
// since the byte in lane l of block k is added to b once for each of the 32 (K - k) - l bytes
// from it to the end of the stretch. The lane loops have no dependency between lanes, so the
// compiler turns them into vector adds. A stretch is kept short enough that no lane counter can
// pass 32 bits (s2 grows as 255 K^2 / 2), and the combination is done in 64 bits. The tail of
// fewer than 32 bytes goes byte by byte, with the reduction every 5,552 bytes of the plain form.
#include "zlib/zlib.h"

namespace nucleo::zlib {

namespace {
constexpr std::uint32_t kBase = 65521;
constexpr std::size_t kLanes = 32;
constexpr std::size_t kStretch = 4096;  // blocks: 255 * 4096^2 / 2 < 2^32
}  // namespace

// On x86-64 the compiler also builds the function for AVX2, whose wider vectors hold all 64 lane
// counters in registers; the processor's support picks the version once, at load.
#if defined(__x86_64__) && defined(__GNUC__)
#define NUCLEO_ADLER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define NUCLEO_ADLER_CLONES
#endif

NUCLEO_ADLER_CLONES std::uint32_t adler32(std::span<const std::uint8_t> data) {
    std::uint64_t a = 1, b = 0;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left >= kLanes) {
        std::size_t blocks = left / kLanes;
        if (blocks > kStretch) blocks = kStretch;
        std::uint32_t s1[kLanes] = {}, s2[kLanes] = {};
        for (std::size_t k = 0; k < blocks; ++k, p += kLanes) {
            for (std::size_t l = 0; l < kLanes; ++l) s2[l] += s1[l];
            for (std::size_t l = 0; l < kLanes; ++l) s1[l] += p[l];
        }
        std::uint64_t sum1 = 0, sum2 = 0, weighted = 0;
        for (std::size_t l = 0; l < kLanes; ++l) {
            sum1 += s1[l];
            sum2 += s2[l];
            weighted += static_cast<std::uint64_t>(l) * s1[l];
        }
        b = (b + kLanes * blocks * a + kLanes * (sum2 + sum1) - weighted) % kBase;
        a = (a + sum1) % kBase;
        left -= blocks * kLanes;
    }
    // Fewer than 32 bytes: a and b are reduced, so no run can overflow.
    while (left-- > 0) {
        a += *p++;
        b += a;
    }
    return static_cast<std::uint32_t>(((b % kBase) << 16) | (a % kBase));
}

}  // namespace nucleo::zlib
