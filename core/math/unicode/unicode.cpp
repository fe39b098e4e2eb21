// Property lookups are binary searches over the generated range tables; case mapping looks up the
// multi-character table first, then the simple one. ASCII takes a short path everywhere, since
// nearly every formula and channel name is plain ASCII.
#include "math/unicode/unicode.h"

#include <algorithm>

#include "math/unicode/unicode_tables.h"

namespace nucleo::math::unicode {

namespace {

using tables::Map;
using tables::Multi;
using tables::Range;

// Answers character properties and maps case by searching sorted tables, and converts between
// UTF-8 and code points. Text enters through next, which decodes one character and moves the
// caller's index, and leaves through append_utf8; decode, encode and the case mapping are loops
// around these two. The searches rely on the tables being sorted by code point. Here the search
// finds the first range starting after c, so the one before it is the sole candidate: with ranges
// 9-13 and 32-32, 14 lands on 9-13 and fails its upper end.
bool in(const Range* table, std::size_t n, char32_t c) {
    const Range* end = table + n;
    const Range* it =
        std::upper_bound(table, end, c, [](char32_t v, const Range& r) { return v < r.lo; });
    return it != table && c <= (it - 1)->hi;
}

// Finds the first entry not below c, which must then match exactly; null means that c has no
// mapping in this table.
const Map* find_map(const Map* table, std::size_t n, char32_t c) {
    const Map* end = table + n;
    const Map* it =
        std::lower_bound(table, end, c, [](const Map& m, char32_t v) { return m.from < v; });
    return it != end && it->from == c ? it : nullptr;
}

const Multi* find_multi(const Multi* table, std::size_t n, char32_t c) {
    const Multi* end = table + n;
    const Multi* it =
        std::lower_bound(table, end, c, [](const Multi& m, char32_t v) { return m.from < v; });
    return it != end && it->from == c ? it : nullptr;
}

// Decodes one sequence at s[i]; advances i. Ill-formed input gives U+FFFD and skips one byte.
char32_t next(std::string_view s, std::size_t& i) {
    // The caller must ensure that i is inside the text. At least one byte is consumed on every
    // path, which is what lets the calling loops end.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t c = 0;
    // Smallest code point that needs this length. It exposes overlong forms: C1 81 would decode to
    // 0x41, below 0x80, and is refused.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The whole sequence must fit before the loop below reads s[i + k].
    if (s.size() - i < static_cast<std::size_t>(len)) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Surrogates and values past U+10FFFF are refused as well. Since one byte is skipped at a
    // time, ED A0 80 gives three U+FFFD, one for the surrogate's lead byte and one for each stray
    // continuation byte.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return c;
}

// Shared by upper and lower, which differ in their tables and in the ASCII function. The output
// can be longer than the input, so the reserve is just a starting size; an ill-formed byte, for
// example, comes out as the three bytes of U+FFFD.
template <class Ascii>
std::string map_case(std::string_view s, const Map* simple, std::size_t simple_n,
                     const Multi* multi, std::size_t multi_n, Ascii ascii) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(ascii(b)));
            ++i;
            continue;
        }
        const char32_t c = next(s, i);
        // The multi-character table has to win over the simple one, so that ß becomes SS in upper
        // case.
        if (const Multi* m = find_multi(multi, multi_n, c)) {
            for (char32_t t : m->to) {
                // Zero marks an unused slot and must not be written as a NUL byte.
                if (t) append_utf8(out, t);
            }
        } else if (const Map* m = find_map(simple, simple_n, c)) {
            append_utf8(out, m->to);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace

bool is_white_space(char32_t c) { return in(tables::kWhiteSpace, tables::kWhiteSpaceSize, c); }

bool is_space_separator(char32_t c) {
    return in(tables::kSpaceSeparator, tables::kSpaceSeparatorSize, c);
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return in(tables::kAlphabetic, tables::kAlphabeticSize, c);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return in(tables::kNumeric, tables::kNumericSize, c);
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) out.push_back(next(s, i));
    return out;
}

// Does not check its argument: it expects a valid code point, which is what next delivers. For ²
// (U+00B2) the two-byte branch writes C2, from 0xC0 | 2, and then B2, from 0x80 | 0x32.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

std::string upper(std::string_view s) {
    return map_case(s, tables::kUpper, tables::kUpperSize, tables::kUpperMulti,
                    tables::kUpperMultiSize,
                    [](unsigned char b) { return b >= 'a' && b <= 'z' ? b - 32 : b; });
}

std::string lower(std::string_view s) {
    return map_case(s, tables::kLower, tables::kLowerSize, tables::kLowerMulti,
                    tables::kLowerMultiSize,
                    [](unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 32 : b; });
}

}  // namespace nucleo::math::unicode
