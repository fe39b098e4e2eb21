// The adapter between the server's tree and the core's JSON value. Reading converts the parsed
// value once, moving its strings; the core reader has already capped nesting, so the conversion
// recurses no deeper than that. Writing converts back and lets the core's canonical writer
// decide the bytes.
#include "json.hpp"

#include <charconv>

#include "banco/json/json.h"

namespace velmora::servidor::json {

namespace {

namespace nj = nucleo::banco::json;

Valor de_nucleo(nj::Json& j) {
    Valor v;
    switch (j.tipo()) {
        case nj::Json::Tipo::Nulo:
            v.tipo = Tipo::nulo;
            break;
        case nj::Json::Tipo::Bool:
            v.tipo = Tipo::booleano;
            v.logico = j.b();
            break;
        case nj::Json::Tipo::Num:
            v.tipo = Tipo::numero;
            v.s = std::move(j.s());
            break;
        case nj::Json::Tipo::Str:
            v.tipo = Tipo::texto;
            v.s = std::move(j.s());
            break;
        case nj::Json::Tipo::Lista:
            v.tipo = Tipo::lista;
            v.itens.reserve(j.itens().size());
            for (auto& item : j.itens()) v.itens.push_back(de_nucleo(item));
            break;
        case nj::Json::Tipo::Objeto:
            v.tipo = Tipo::objeto;
            v.membros.reserve(j.membros().size());
            for (auto& [chave, m] : j.membros())
                v.membros.emplace_back(std::move(chave), de_nucleo(m));
            break;
    }
    return v;
}

nj::Json para_nucleo(const Valor& v) {
    switch (v.tipo) {
        case Tipo::nulo:
            return nj::Json::nulo();
        case Tipo::booleano:
            return nj::Json::boolean(v.logico);
        case Tipo::numero:
            return nj::Json::numero(v.s);
        case Tipo::texto:
            return nj::Json::str(v.s);
        case Tipo::lista: {
            std::vector<nj::Json> itens;
            itens.reserve(v.itens.size());
            for (const auto& item : v.itens) itens.push_back(para_nucleo(item));
            return nj::Json::lista(std::move(itens));
        }
        case Tipo::objeto: {
            std::vector<nj::Json::Membro> membros;
            membros.reserve(v.membros.size());
            for (const auto& [chave, m] : v.membros) membros.emplace_back(chave, para_nucleo(m));
            return nj::Json::objeto(std::move(membros));
        }
    }
    return nj::Json::nulo();
}

// The four hexadecimal digits at i as a number, or -1.
int unidade(std::string_view t, size_t i) {
    if (t.size() - i < 4) return -1;
    int u = 0;
    for (size_t k = i; k < i + 4; ++k) {
        char c = t[k];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return -1;
        u = u * 16 + d;
    }
    return u;
}

}  // namespace

bool substituto_sozinho(std::string_view t) {
    // A backslash only ever starts an escape (outside strings it is no JSON at all), so walking
    // the escapes in order finds every \u escape; "\\u" is an escaped backslash and a letter.
    size_t baixo_em = std::string_view::npos;  // where the low half of a pair must start
    for (size_t i = t.find('\\'); i != std::string_view::npos; i = t.find('\\', i)) {
        if (baixo_em != std::string_view::npos && i != baixo_em) return true;
        const int u = i + 1 < t.size() && t[i + 1] == 'u' ? unidade(t, i + 2) : -1;
        const bool baixo = u >= 0xDC00 && u <= 0xDFFF;
        if (baixo_em != std::string_view::npos) {
            if (!baixo) return true;
            baixo_em = std::string_view::npos;
        } else if (baixo) {
            return true;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            baixo_em = i + 6;
        }
        i += u >= 0 ? 6 : 2;
    }
    return baixo_em != std::string_view::npos;
}

const Valor* Valor::campo(std::string_view chave) const {
    if (tipo != Tipo::objeto) return nullptr;
    for (auto it = membros.rbegin(); it != membros.rend(); ++it)
        if (it->first == chave) return &it->second;
    return nullptr;
}

std::optional<std::int64_t> Valor::inteiro() const {
    if (tipo != Tipo::numero) return std::nullopt;
    std::int64_t n = 0;
    auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || fim != s.data() + s.size()) return std::nullopt;
    return n;
}

std::optional<std::string> Valor::texto(std::string_view chave) const {
    const Valor* v = campo(chave);
    if (!v || v->tipo != Tipo::texto) return std::nullopt;
    return v->s;
}

std::size_t marcas(std::string_view texto, std::size_t limite) {
    std::size_t n = 0;
    bool em_texto = false;
    for (size_t i = 0; i < texto.size() && n <= limite; ++i) {
        char c = texto[i];
        if (em_texto) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                em_texto = false;
        } else if (c == '"') {
            em_texto = true;
        } else if (c == '[' || c == '{' || c == ',' || c == ':') {
            ++n;
        }
    }
    return n;
}

std::optional<Valor> ler(std::string_view entrada, std::string* erro) {
    if (substituto_sozinho(entrada)) {
        if (erro) *erro = "substituto UTF-16 sem par num \\u";
        return std::nullopt;
    }
    auto r = nj::parse(entrada);
    if (!r) {
        if (erro) *erro = r.error();
        return std::nullopt;
    }
    return de_nucleo(*r);
}

std::string texto(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    nj::texto(out, s);
    return out;
}

std::string escrever(const Valor& v) { return para_nucleo(v).texto(); }

}  // namespace velmora::servidor::json
