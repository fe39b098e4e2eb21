// The JSON reader: one pass over the bytes, lookahead of at most a literal word or one byte, no
// number conversion. The first failure ends the reading and nothing partial comes back. Depth is
// counted over '[' and '{' together and capped at kMaxDepth, which also bounds the recursion of
// Parser::value.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "banco/json/json.h"
#include "util/utf8.h"

namespace nucleo::banco::json {

namespace {

using Res = util::Result<Json, std::string>;

// Objects with more members than this track their keys in a hash map, so that a hostile page
// with many keys costs linear time to de-duplicate.
constexpr std::size_t kIndexFrom = 16;

// Recursive-descent reader with a single cursor, pos_. value picks a branch from the first byte;
// array and object call value again for their contents. Each reading method returns false on
// failure after storing a message in erro_, and callers pass that false straight up, so run can
// return the message. An instance serves one run, since neither the cursor nor the depth is reset.
class Parser {
public:
    // Keeps a pointer into the caller's bytes without copying them, so the input must outlive the
    // parser. The values built own their strings.
    explicit Parser(std::string_view in) : p_(in.data()), n_(in.size()) {}

    // Accepts exactly one value with whitespace around it. For "1 2", value stops after the 1,
    // skip moves to offset 2, and the leftover byte there makes the whole read fail. Empty input
    // fails inside value at position 0.
    Res run() {
        skip();
        Json v;
        if (!value(v)) return util::err(std::move(erro_));
        skip();
        if (pos_ < n_) return util::err("sobra texto na posição " + std::to_string(pos_));
        return v;
    }

private:
    // Always returns false, so a caller can record the message and leave in one statement. The
    // position is a byte offset from 0, not a character count.
    bool fail(const char* msg, std::size_t at) {
        erro_ = std::string(msg) + " na posição " + std::to_string(at);
        return false;
    }
    bool fail_bare(const char* msg) {
        erro_ = msg;
        return false;
    }
    unsigned char at(std::size_t i) const { return static_cast<unsigned char>(p_[i]); }
    // Only these four bytes count as whitespace. Other control characters or a no-break space are
    // left for the caller, which rejects them as an unexpected byte.
    void skip() {
        while (pos_ < n_) {
            const unsigned char c = at(pos_);
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // Expects the cursor on the first byte of the value, since whitespace is skipped by the
    // callers. On success the cursor stands just after the value, and out is assigned only then.
    bool value(Json& out) {
        if (pos_ >= n_) return fail("valor esperado", n_);
        const unsigned char c = at(pos_);
        switch (c) {
            case '"': {
                ++pos_;
                std::string s;
                if (!string(s)) return false;
                out = Json::str(std::move(s));
                return true;
            }
            case '[':
                return array(out);
            case '{':
                return object(out);
            case 't':
                if (!lit("true")) return false;
                out = Json::boolean(true);
                return true;
            case 'f':
                if (!lit("false")) return false;
                out = Json::boolean(false);
                return true;
            case 'n':
                if (!lit("null")) return false;
                out = Json();
                return true;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number(out);
                return fail("valor esperado", pos_);
        }
    }

    // Compares the length first so the view never reaches past the input. It doesn't look at the
    // byte after the word: for "nullx" it succeeds, and the x is rejected by whoever reads next.
    bool lit(std::string_view word) {
        if (n_ - pos_ < word.size() || std::string_view(p_ + pos_, word.size()) != word) {
            return fail("valor inválido", pos_);
        }
        pos_ += word.size();
        return true;
    }

    // Reports whether at least one digit was consumed, which is how number rejects "-", "1." and
    // "1e".
    bool digits() {
        const std::size_t start = pos_;
        while (pos_ < n_ && at(pos_) >= '0' && at(pos_) <= '9') ++pos_;
        return pos_ > start;
    }

    // Checks the shape only and keeps the source text, so "1.50" stays "1.50" and "007" stays
    // "007". The sign is optional, and a fraction or exponent must have digits once begun: "1."
    // fails at position 2.
    bool number(Json& out) {
        const std::size_t start = pos_;
        if (at(pos_) == '-') ++pos_;
        if (!digits()) return fail("número inválido", pos_);
        if (pos_ < n_ && at(pos_) == '.') {
            ++pos_;
            if (!digits()) return fail("número inválido", pos_);
        }
        if (pos_ < n_ && (at(pos_) == 'e' || at(pos_) == 'E')) {
            ++pos_;
            if (pos_ < n_ && (at(pos_) == '+' || at(pos_) == '-')) ++pos_;
            if (!digits()) return fail("número inválido", pos_);
        }
        out = Json::numero(std::string(p_ + start, pos_ - start));
        return true;
    }

    static int hexval(unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The four digits of a \u escape, at the current position.
    bool hex4(std::uint32_t& unit) {
        if (n_ - pos_ < 4) return fail_bare("\\u incompleto");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hexval(at(pos_ + i));
            if (v < 0) return fail_bare("\\u inválido");
            unit = unit * 16 + static_cast<std::uint32_t>(v);
        }
        pos_ += 4;
        return true;
    }

    // The code unit of a "\\uXXXX" escape at the cursor when it is a low surrogate (DC00-DFFF),
    // else 0. Reads nothing.
    std::uint32_t low_surrogate_next() const {
        // Six bytes must remain before any is inspected. Returning 0 for "none" is unambiguous,
        // because 0 lies outside the low surrogate range.
        if (n_ - pos_ < 6 || at(pos_) != '\\' || at(pos_ + 1) != 'u') return 0;
        std::uint32_t unit = 0;
        for (std::size_t i = 2; i < 6; ++i) {
            const int v = hexval(at(pos_ + i));
            if (v < 0) return 0;
            unit = unit * 16 + static_cast<std::uint32_t>(v);
        }
        return unit >= 0xDC00 && unit <= 0xDFFF ? unit : 0;
    }

    // Encodes in one to four bytes by size of the code point. For example 0xE9 takes the second
    // branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9. Surrogates must be replaced by the caller
    // beforehand, since the three-byte branch would encode them as they are.
    static void put_utf8(std::string& s, std::uint32_t cp) {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // A string after its opening quote.
    bool string(std::string& s) {
        for (;;) {
            // Plain bytes in one run.
            const std::size_t run = pos_;
            // Bytes from 0x80 up pass through here unexamined; their encoding is checked once,
            // when the closing quote is reached.
            while (pos_ < n_) {
                const unsigned char c = at(pos_);
                if (c == '"' || c == '\\' || c < 32) break;
                ++pos_;
            }
            s.append(p_ + run, pos_ - run);
            if (pos_ >= n_) return fail("texto sem fim", n_);
            // Consumes the byte that ended the run: a quote, a backslash or a control byte.
            const unsigned char c = at(pos_++);
            if (c == '"') {
                // Runs on the decoded bytes, so raw input and expanded escapes are checked
                // together. Object keys come through here too, so they obey the same rule.
                if (!util::is_valid_utf8(s)) return fail_bare("texto não é UTF-8");
                return true;
            }
            if (c < 32) return fail("caractere de controle no texto", pos_);
            // Backslash.
            if (pos_ >= n_) return fail("escape sem fim", n_);
            const unsigned char e = at(pos_++);
            switch (e) {
                case '"': s.push_back('"'); break;
                case '\\': s.push_back('\\'); break;
                case '/': s.push_back('/'); break;
                case 'b': s.push_back('\b'); break;
                case 'f': s.push_back('\f'); break;
                case 'n': s.push_back('\n'); break;
                case 'r': s.push_back('\r'); break;
                case 't': s.push_back('\t'); break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (!hex4(unit)) return false;
                    std::uint32_t cp = unit;
                    // Surrogate halves aren't characters and have no valid UTF-8 form, so they are
                    // either joined into one code point or replaced before put_utf8 sees them.
                    if (unit >= 0xD800 && unit <= 0xDFFF) {
                        // A high surrogate pairs only with a low one right after it; anything
                        // else (a lone half, two highs, a high before a plain escape) is U+FFFD
                        // and the next escape is read on its own.
                        const std::uint32_t low = unit <= 0xDBFF ? low_surrogate_next() : 0;
                        if (low != 0) {
                            // Steps over the second escape, which low_surrogate_next only looked
                            // at. For D83D followed by DE00 the sum is 0x10000 + 0xF400 + 0x200 =
                            // 0x1F600, written as F0 9F 98 80.
                            pos_ += 6;
                            cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            cp = 0xFFFD;
                        }
                    }
                    put_utf8(s, cp);
                    break;
                }
                default:
                    return fail("escape inválido", pos_);
            }
        }
    }

    // Entered with the cursor on '['. The check precedes any recursion: 200 open levels pass and
    // the 201st fails. Error returns leave depth_ raised, which is harmless because the first
    // failure ends the whole read.
    bool array(Json& out) {
        if (++depth_ > kMaxDepth) return fail("aninhamento demais", pos_);
        ++pos_;
        std::vector<Json> itens;
        skip();
        if (pos_ < n_ && at(pos_) == ']') {
            ++pos_;
        } else {
            for (;;) {
                skip();
                Json v;
                if (!value(v)) return false;
                itens.push_back(std::move(v));
                skip();
                // After a comma the loop requires another value, so "[1,]" fails on the ']' with
                // "valor esperado".
                if (pos_ < n_ && at(pos_) == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < n_ && at(pos_) == ']') {
                    ++pos_;
                    break;
                }
                return fail("',' ou ']' esperado", pos_);
            }
        }
        --depth_;
        out = Json::lista(std::move(itens));
        return true;
    }

    // Members are appended in source order and superseded ones only marked, so positions held in
    // indice stay valid during the loop. The marked ones are removed in one sweep at the end.
    bool object(Json& out) {
        if (++depth_ > kMaxDepth) return fail("aninhamento demais", pos_);
        ++pos_;
        std::vector<Json::Membro> membros;
        // Runs parallel to membros: vivo[i] is false once a later member has taken the same key.
        std::vector<bool> vivo;
        // Maps a key to the position of its live member. It stays empty until the sixteenth member
        // arrives, so small objects never fill it.
        std::unordered_map<std::string, std::size_t> indice;
        bool repetido = false;
        skip();
        if (pos_ < n_ && at(pos_) == '}') {
            ++pos_;
        } else {
            for (;;) {
                skip();
                if (pos_ >= n_ || at(pos_) != '"') return fail("chave esperada", pos_);
                ++pos_;
                std::string chave;
                if (!string(chave)) return false;
                skip();
                if (pos_ >= n_ || at(pos_) != ':') return fail("':' esperado", pos_);
                ++pos_;
                skip();
                Json v;
                if (!value(v)) return false;
                // A repeated key drops the earlier member; the new one goes to the end.
                if (membros.size() < kIndexFrom) {
                    // At most 15 earlier members are compared here, which costs less than hashing
                    // every key of a small object.
                    for (std::size_t i = 0; i < membros.size(); ++i) {
                        if (vivo[i] && membros[i].first == chave) {
                            vivo[i] = false;
                            repetido = true;
                        }
                    }
                    // The member about to be appended is the sixteenth, so the index is built now,
                    // including that member under its future position. From the next one on, the
                    // map alone finds repeats.
                    if (membros.size() + 1 == kIndexFrom) {
                        for (std::size_t i = 0; i < membros.size(); ++i) {
                            if (vivo[i]) indice[membros[i].first] = i;
                        }
                        indice[chave] = membros.size();
                    }
                } else {
                    // On a repeated key try_emplace leaves the stored position alone, so it still
                    // names the older member; that one is marked dead before the entry is pointed
                    // at the new position.
                    auto [it, novo] = indice.try_emplace(chave, membros.size());
                    if (!novo) {
                        vivo[it->second] = false;
                        repetido = true;
                        it->second = membros.size();
                    }
                }
                // chave is moved away here, so this must stay after the scan and the index updates
                // that read it.
                membros.emplace_back(std::move(chave), std::move(v));
                vivo.push_back(true);
                skip();
                if (pos_ < n_ && at(pos_) == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < n_ && at(pos_) == '}') {
                    ++pos_;
                    break;
                }
                return fail("',' ou '}' esperado", pos_);
            }
        }
        // Closes the gaps in place, keeping order. For {"a":1,"b":2,"a":3} the flags are false,
        // true, true, so b moves to slot 0, the second a to slot 1, and the list is cut to 2.
        if (repetido) {
            std::size_t k = 0;
            for (std::size_t i = 0; i < membros.size(); ++i) {
                if (vivo[i]) {
                    // The test avoids moving a member onto itself, which could lose its contents.
                    if (k != i) membros[k] = std::move(membros[i]);
                    ++k;
                }
            }
            membros.resize(k);
        }
        --depth_;
        out = Json::objeto(std::move(membros));
        return true;
    }

    const char* p_;
    std::size_t n_;
    // Never exceeds n_, which keeps the unsigned subtraction n_ - pos_ in the length checks from
    // wrapping.
    std::size_t pos_ = 0;
    // Containers currently open, arrays and objects together; siblings don't add up, because each
    // one lowers it again on closing.
    int depth_ = 0;
    std::string erro_;
};

}  // namespace

// The temporary parser lives only for this call; the result holds its own value or message and
// doesn't refer to input.
util::Result<Json, std::string> parse(std::string_view input) { return Parser(input).run(); }

}  // namespace nucleo::banco::json
