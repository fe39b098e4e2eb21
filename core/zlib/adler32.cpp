// Adler-32 with 32-bit sums left unreduced over runs of at most 5,552 bytes (the longest run that
// cannot overflow), eight bytes per step inside a run.
#include "zlib/zlib.h"

namespace nucleo::zlib {

namespace {
constexpr std::uint32_t kBase = 65521;
constexpr std::size_t kRun = 5552;  // largest n with 255 n (n + 1) / 2 + (n + 1)(kBase - 1) < 2^32
}  // namespace

std::uint32_t adler32(std::span<const std::uint8_t> data) {
    std::uint32_t a = 1, b = 0;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        std::size_t run = left < kRun ? left : kRun;
        left -= run;
        while (run >= 8) {
            a += p[0];
            b += a;
            a += p[1];
            b += a;
            a += p[2];
            b += a;
            a += p[3];
            b += a;
            a += p[4];
            b += a;
            a += p[5];
            b += a;
            a += p[6];
            b += a;
            a += p[7];
            b += a;
            p += 8;
            run -= 8;
        }
        while (run-- > 0) {
            a += *p++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

}  // namespace nucleo::zlib
