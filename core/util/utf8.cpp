// UTF-8 validation (RFC 3629), one pass, no allocation.
#include "util/utf8.h"

#include <cstring>

namespace nucleo::util {

bool is_valid_utf8(const std::uint8_t* p, std::size_t n) {
    // Texts are mostly short and all ASCII: whole words first (the last word overlapping the one
    // before it), a text shorter than a word byte by byte; only a text with a byte above 0x7F
    // goes through the sequence checks below.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    if (n >= 8) {
        std::uint64_t w;
        for (; n - i >= 8; i += 8) {
            std::memcpy(&w, p + i, 8);
            if (w & kHigh) break;
        }
        if (n - i < 8) {
            std::memcpy(&w, p + n - 8, 8);
            if ((w & kHigh) == 0) return true;
        }
    } else {
        std::uint8_t any = 0;
        for (std::size_t k = 0; k < n; ++k) any |= p[k];
        if ((any & 0x80) == 0) return true;
    }
    while (i < n) {
        const std::uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            // Runs of ASCII, the common case, eight bytes at a time.
            while (n - i >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p + i, 8);
                if (w & 0x8080808080808080ull) break;
                i += 8;
            }
            continue;
        }
        const Utf8Lead lead = utf8_lead(c);
        const std::size_t extra = lead.extra;
        if (extra == 0) return false;
        if (n - i <= extra) return false;
        if (p[i + 1] < lead.lo || p[i + 1] > lead.hi) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace nucleo::util
