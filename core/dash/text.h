// Texts that come off a dash: every byte is untrusted, so decoding never fails. Ill-formed UTF-8
// is repaired (each maximal ill-formed subpart becomes one U+FFFD, as the Unicode standard
// recommends), and the line-break characters that would split a log line or a table row are
// removed from names where a dash could smuggle them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nucleo::dash {

// The bytes as well-formed UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
std::string repair_utf8(std::span<const std::uint8_t> bytes);

// Length in bytes of the well-formed UTF-8 character that starts at s[i]; 0 at the end.
std::size_t char_length(std::string_view s, std::size_t i);

// True for CR, LF, VT, FF, U+0085, U+2028 and U+2029 (the character that starts at s[i]).
bool is_line_break_at(std::string_view s, std::size_t i);

// The text without CR, LF, VT, FF, U+0085, U+2028 and U+2029. `s` must be well-formed UTF-8.
std::string drop_line_breaks(std::string_view s);

// The text with Unicode White_Space trimmed from both ends. `s` must be well-formed UTF-8.
std::string_view trim_space(std::string_view s);

// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view s);

}  // namespace nucleo::dash
