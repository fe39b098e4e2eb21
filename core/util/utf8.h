// UTF-8 validation for texts that arrive from outside the core. Well-formed means RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nucleo::util {

// What a byte above 0x7F says as the first byte of a well-formed sequence: how many continuation
// bytes follow (0: it never starts a character) and the range the first of them must lie in (the
// others are 0x80..0xBF). The narrowed ranges are what rule out overlong forms (E0, F0),
// surrogates (ED) and code points above U+10FFFF (F4).
struct Utf8Lead {
    std::size_t extra = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
};

constexpr Utf8Lead utf8_lead(std::uint8_t c) {
    if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF};
    if (c == 0xE0) return {2, 0xA0, 0xBF};
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return {2, 0x80, 0xBF};
    if (c == 0xED) return {2, 0x80, 0x9F};  // no surrogates
    if (c == 0xF0) return {3, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF};
    if (c == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
    return {};
}

bool is_valid_utf8(const std::uint8_t* p, std::size_t n);

inline bool is_valid_utf8(std::string_view s) {
    return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace nucleo::util
