// Tokenizer rules, in the order they are tried at each character: white space, quoted name, "$"
// (sheet items, refused), bracketed unit, number, identifier, two-character operator, one
// character. Number texts are collected loosely (digits and points in any order, one exponent)
// and then validated, so "1.2.3" is one bad number rather than three tokens.
#include "math/token.h"

#include <charconv>
#include <cmath>

#include "math/number_text.h"
#include "math/unicode/unicode.h"

namespace nucleo::math {

namespace {

using unicode::encode;

// Cuts a formula into tokens in one pass from left to right. The text is first decoded to code
// points, so the index moves by characters, and each piece kept as token text is encoded back to
// UTF-8. Every branch of the loop either moves the index past what it consumed or returns the
// error text, which ends the work and drops the tokens gathered so far. Opening and closing quotes
// are not paired by shape, so a typographic quote may close a plain one.
bool is_quote(char32_t c) { return c == U'"' || c == 0x201C || c == 0x201D; }
// Wider than 0-9: characters such as ² or ½ count too. They are collected into a number and then
// refused by valid_number, so 2² is reported as one invalid number, while v² is a single
// identifier.
bool is_digit(char32_t c) { return unicode::is_numeric(c); }
// What a unit's brackets trim: tab and the space separators, never line breaks.
bool is_blank(char32_t c) { return c == U'\t' || unicode::is_space_separator(c); }

// digits [ "." digits ] [ "e" [sign] digits ], with at least one digit before the exponent.
bool valid_number(const std::string& s) {
    // Works on bytes, so any non-ASCII numeral fails the range test below. Both 5. and .5 pass,
    // since one digit on either side of the point is enough; 1.2.3 fails at its second point.
    std::size_t i = 0;
    int digits = 0;
    int points = 0;
    while (i < s.size() && s[i] != 'e') {
        if (s[i] == '.') {
            if (++points > 1) return false;
        } else if (s[i] >= '0' && s[i] <= '9') {
            ++digits;
        } else {
            return false;
        }
        ++i;
    }
    if (digits == 0) return false;
    if (i == s.size()) return true;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Refuses an exponent without digits, such as 1e or 1e+.
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

double read_number(const std::string& s) {
    double v = 0;
    // Expects text that valid_number accepted, so the parse cannot stop halfway. Out of range,
    // from_chars leaves v untouched, which is why the result is chosen by the exponent's sign:
    // 1e400 gives infinity and 1e-400 gives 0.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large for an f64 gives infinity, too small gives zero.
        auto e = s.find('e');
        const bool negative_exp = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-';
        return negative_exp ? 0.0 : HUGE_VAL;
    }
    return v;
}

}  // namespace

bool Tok::operator==(const Tok& o) const {
    if (kind != o.kind) return false;
    if (kind == Num) return num == o.num;
    // Punctuation carries no payload, so an equal kind settles it.
    if (kind == Lp || kind == Rp || kind == Comma) return true;
    return text == o.text;
}

std::string describe(const Tok& t) {
    switch (t.kind) {
        case Tok::Num:
            return "num(" + number_text(t.num) + ")";
        case Tok::Str:
            return "str(\"" + t.text + "\")";
        case Tok::Unit:
            return "unit(\"" + t.text + "\")";
        case Tok::Ident:
            return "ident(\"" + t.text + "\")";
        case Tok::Op:
            return "op(\"" + t.text + "\")";
        case Tok::Lp:
            return "lp";
        case Tok::Rp:
            return "rp";
        case Tok::Comma:
            return "comma";
    }
    return {};
}

util::Result<std::vector<Tok>, std::string> tokenize(const std::string& formula) {
    // An ill-formed byte becomes U+FFFD here, which may sit inside quotes or brackets but is an
    // unexpected character elsewhere.
    const std::u32string s = unicode::decode(formula);
    const std::size_t n = s.size();
    std::vector<Tok> out;
    std::size_t i = 0;
    auto fail = [](std::string text) { return util::err(std::move(text)); };
    while (i < n) {
        const char32_t c = s[i];
        if (unicode::is_white_space(c)) {
            ++i;
            continue;
        }
        if (is_quote(c)) {
            std::size_t j = i + 1;
            while (j < n && !is_quote(s[j])) ++j;
            if (j == n) return fail("Aspas sem fechar: \"" + encode(s.substr(i + 1)));
            // The quoted text is kept as written, blanks included, and two adjacent quotes give a
            // token with empty text.
            out.push_back({Tok::Str, 0, encode(s.substr(i + 1, j - i - 1))});
            i = j + 1;
            continue;
        }
        if (c == U'$') return fail("Itens da ficha ($…$) ainda não são aceitos");
        if (c == U'[') {
            std::size_t j = i + 1;
            while (j < n && s[j] != U']') ++j;
            if (j == n) return fail("Colchete sem fechar");
            // The bounds a and b close in on the text between the brackets: [ km/h ] gives km/h,
            // and brackets holding only blanks give an empty unit.
            std::size_t a = i + 1;
            std::size_t b = j;
            while (a < b && is_blank(s[a])) ++a;
            while (b > a && is_blank(s[b - 1])) --b;
            out.push_back({Tok::Unit, 0, encode(s.substr(a, b - a))});
            i = j + 1;
            continue;
        }
        // A point starts a number only when a numeral follows; otherwise it falls through to the
        // unexpected character error.
        if (is_digit(c) || (c == U'.' && i + 1 < n && is_digit(s[i + 1]))) {
            std::u32string text;
            while (i < n) {
                const char32_t d = s[i];
                if (is_digit(d) || d == U'.') {
                    text.push_back(d);
                    ++i;
                    continue;
                }
                if (d == U'e' || d == U'E') {
                    // Looks ahead with j and leaves i alone until a digit confirms the exponent.
                    // So 2e gives the number 2 and then the identifier e, while 2E+3 is collected
                    // as 2e+3, with the lower-case e that valid_number and read_number look for.
                    std::size_t j = i + 1;
                    char32_t sign = 0;
                    if (j < n && (s[j] == U'+' || s[j] == U'-')) sign = s[j++];
                    if (j < n && is_digit(s[j])) {
                        text.push_back(U'e');
                        if (sign) text.push_back(sign);
                        while (j < n && is_digit(s[j])) text.push_back(s[j++]);
                        i = j;
                    }
                }
                // Reached after an exponent as well, so 1e5.3 ends the number at 1e5 and .3
                // becomes a second one.
                break;
            }
            const std::string t = encode(text);
            if (!valid_number(t)) return fail("Número inválido: " + t);
            out.push_back({Tok::Num, read_number(t), {}});
            continue;
        }
        if (unicode::is_alphabetic(c) || c == U'_') {
            // Numerals are accepted from the second character on; a leading one was already taken
            // by the number branch.
            std::size_t j = i;
            while (j < n && (unicode::is_alphabetic(s[j]) || is_digit(s[j]) || s[j] == U'_')) ++j;
            out.push_back({Tok::Ident, 0, encode(s.substr(i, j - i))});
            i = j;
            continue;
        }
        // Must come before the single characters, or <= would be cut into < and a stray =. A lone
        // =, & or | has no case below and is refused.
        if (i + 1 < n) {
            const char32_t d = s[i + 1];
            if ((d == U'=' && (c == U'<' || c == U'>' || c == U'=' || c == U'!')) ||
                (c == U'&' && d == U'&') || (c == U'|' && d == U'|')) {
                out.push_back({Tok::Op, 0, encode(s.substr(i, 2))});
                i += 2;
                continue;
            }
        }
        switch (c) {
            case U'!':
            case U'*':
            case U'+':
            case U'-':
            case U'/':
            case U'<':
            case U'>':
            case U'^':
                out.push_back({Tok::Op, 0, encode(s.substr(i, 1))});
                break;
            case U'(':
                out.push_back({Tok::Lp, 0, {}});
                break;
            case U')':
                out.push_back({Tok::Rp, 0, {}});
                break;
            case U',':
            // A semicolon separates like a comma and yields the same token.
            case U';':
                out.push_back({Tok::Comma, 0, {}});
                break;
            default:
                return fail("Caractere inesperado: " + encode(s.substr(i, 1)));
        }
        ++i;
    }
    return out;
}

}  // namespace nucleo::math
