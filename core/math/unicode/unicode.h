// Unicode character properties and case mapping for formulas, channel names and unit texts: the
// White_Space, space-separator, Alphabetic and numeric properties, and full upper- and
// lower-casing (the unconditional mappings; no language- or context-dependent rules such as the
// Greek final sigma). Texts are UTF-8; a byte that does not start a well-formed sequence is read
// as U+FFFD. The tables are generated from the Unicode Character Database (gen_tables.py).
#pragma once

#include <string>
#include <string_view>

namespace nucleo::math::unicode {

bool is_white_space(char32_t c);      // White_Space: tab, LF, VT, FF, CR, space, U+0085, Zs, ...
bool is_space_separator(char32_t c);  // general category Zs
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // any character with a numeric value: 0-9, ², ½, Ⅳ, ...

// The code points of a UTF-8 text.
std::u32string decode(std::string_view s);
void append_utf8(std::string& out, char32_t c);
std::string encode(std::u32string_view s);

std::string upper(std::string_view s);
std::string lower(std::string_view s);

}  // namespace nucleo::math::unicode
