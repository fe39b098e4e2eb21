// The canonical JSON writer and the value's small helpers. The writer is the one place that
// decides the bytes a field value is stored, compared and uploaded as: no whitespace, members
// sorted by unsigned key bytes (a stable sort of pointers, so equal keys built in memory keep
// their order), and only the escapes below; every other byte, the slash, DEL and non-ASCII
// included, goes out unchanged.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "banco/json/json.h"

namespace nucleo::banco::json {

Json Json::boolean(bool b) {
    Json j;
    j.tipo_ = Tipo::Bool;
    j.b_ = b;
    return j;
}

Json Json::numero(std::string texto) {
    Json j;
    j.tipo_ = Tipo::Num;
    j.s_ = std::move(texto);
    return j;
}

Json Json::str(std::string s) {
    Json j;
    j.tipo_ = Tipo::Str;
    j.s_ = std::move(s);
    return j;
}

Json Json::lista(std::vector<Json> itens) {
    Json j;
    j.tipo_ = Tipo::Lista;
    j.itens_ = std::move(itens);
    return j;
}

Json Json::objeto(std::vector<Membro> membros) {
    Json j;
    j.tipo_ = Tipo::Objeto;
    j.membros_ = std::move(membros);
    return j;
}

void texto(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(esc, 6);
            }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void Json::escrever(std::string& out) const {
    switch (tipo_) {
        case Tipo::Nulo: out += "null"; return;
        case Tipo::Bool: out += b_ ? "true" : "false"; return;
        case Tipo::Num: out += s_; return;
        case Tipo::Str: json::texto(out, s_); return;
        case Tipo::Lista:
            out.push_back('[');
            for (std::size_t i = 0; i < itens_.size(); ++i) {
                if (i) out.push_back(',');
                itens_[i].escrever(out);
            }
            out.push_back(']');
            return;
        case Tipo::Objeto: {
            std::vector<const Membro*> ordem;
            ordem.reserve(membros_.size());
            for (const auto& m : membros_) ordem.push_back(&m);
            std::stable_sort(ordem.begin(), ordem.end(), [](const Membro* a, const Membro* b) {
                return a->first < b->first;  // char_traits<char> compares as unsigned bytes
            });
            out.push_back('{');
            for (std::size_t i = 0; i < ordem.size(); ++i) {
                if (i) out.push_back(',');
                json::texto(out, ordem[i]->first);
                out.push_back(':');
                ordem[i]->second.escrever(out);
            }
            out.push_back('}');
            return;
        }
    }
}

std::string Json::texto() const {
    std::string out;
    escrever(out);
    return out;
}

std::optional<double> Json::num() const {
    if (tipo_ != Tipo::Num) return std::nullopt;
    double v = 0;
    const char* b = s_.data();
    const char* e = b + s_.size();
    auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
    if (ec == std::errc()) return v;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range: decide between overflow and underflow from the decimal exponent of the
    // first significant digit.
    const bool neg = *b == '-';
    long long pos = 0;  // position of the first nonzero digit relative to the point
    long long lead = 0;
    bool seen = false, after_point = false;
    const char* p = neg ? b + 1 : b;
    for (; p < e && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            after_point = true;
            continue;
        }
        if (!seen && *p != '0') {
            seen = true;
            pos = after_point ? -(lead + 1) : 0;
        }
        if (!seen && after_point) ++lead;
        if (seen && !after_point && *p != '.') ++pos;
    }
    long long ex = 0;
    if (p < e) {
        ++p;
        bool eneg = false;
        if (p < e && (*p == '+' || *p == '-')) eneg = *p++ == '-';
        for (; p < e; ++p) {
            if (ex < 100000000) ex = ex * 10 + (*p - '0');
        }
        if (eneg) ex = -ex;
    }
    const bool big = seen && pos + ex > 0;
    const double mag = big ? std::numeric_limits<double>::infinity() : 0.0;
    return neg ? -mag : mag;
}

}  // namespace nucleo::banco::json
