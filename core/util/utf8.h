// UTF-8 validation for texts that arrive from outside the core. Well-formed means RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nucleo::util {

bool is_valid_utf8(const std::uint8_t* p, std::size_t n);

inline bool is_valid_utf8(std::string_view s) {
    return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace nucleo::util
