// UTF-8 repair and the character classes the dash texts need. Decoding follows RFC 3629 (no
// overlong forms, no surrogates, nothing above U+10FFFF: the lead-byte rule of util/utf8.h, the
// one the validator uses); the replacement of ill-formed input is the "maximal subpart" practice,
// so one stray lead byte costs one U+FFFD and the byte after it is looked at afresh.
#include "dash/text.h"

#include "util/utf8.h"

namespace nucleo::dash {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Code point of the well-formed character at s[i] of length n.
std::uint32_t code_point(std::string_view s, std::size_t i, std::size_t n) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
    switch (n) {
        case 1:
            return b(0);
        case 2:
            return (std::uint32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return (std::uint32_t(b(0) & 0x0F) << 12) | (std::uint32_t(b(1) & 0x3F) << 6) |
                   (b(2) & 0x3F);
        default:
            return (std::uint32_t(b(0) & 0x07) << 18) | (std::uint32_t(b(1) & 0x3F) << 12) |
                   (std::uint32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_line_break(std::uint32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string repair_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = bytes[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const util::Utf8Lead lead = util::utf8_lead(c);
        const std::size_t extra = lead.extra;
        if (extra == 0) {
            out += kReplacement;  // a byte that never starts a character
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= extra && i + k < n; ++k) {
            const std::uint8_t d = bytes[i + k];
            const std::uint8_t min = k == 1 ? lead.lo : 0x80;
            const std::uint8_t max = k == 1 ? lead.hi : 0xBF;
            if (d < min || d > max) break;
        }
        if (k == extra + 1) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), k);
        } else {
            out += kReplacement;  // the lead and the continuation bytes that fitted
        }
        i += k;
    }
    return out;
}

std::size_t char_length(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    const auto c = static_cast<std::uint8_t>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return n <= s.size() - i ? n : s.size() - i;
}

bool is_line_break_at(std::string_view s, std::size_t i) {
    const std::size_t n = char_length(s, i);
    return n != 0 && is_line_break(code_point(s, i, n));
}

std::string drop_line_breaks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = char_length(s, i);
        if (!is_line_break(code_point(s, i, n))) out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string_view trim_space(std::string_view s) {
    std::size_t from = 0;
    while (from < s.size()) {
        const std::size_t n = char_length(s, from);
        if (!is_white_space(code_point(s, from, n))) break;
        from += n;
    }
    std::size_t to = s.size();
    while (to > from) {
        // Step back to the start of the last character.
        std::size_t start = to - 1;
        while (start > from && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(code_point(s, start, to - start))) break;
        to = start;
    }
    return s.substr(from, to - from);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace nucleo::dash
