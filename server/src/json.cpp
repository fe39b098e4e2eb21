// JSON reading and writing for request and answer bodies. The reader accepts exactly RFC 8259
// (no comments, no trailing commas), validates the UTF-8 of strings and \u escapes (surrogate
// pairs joined, lone surrogates refused) and stops at 128 levels of nesting.
#include "json.hpp"

#include <charconv>
#include <cstring>

namespace velmora::servidor::json {

namespace {

constexpr int kProfundidade = 128;

struct Leitor {
    std::string_view in;
    size_t p = 0;
    std::string erro;

    bool falha(const char* motivo) {
        if (erro.empty()) erro = std::string(motivo) + " na posição " + std::to_string(p);
        return false;
    }
    void espacos() {
        while (p < in.size() && (in[p] == ' ' || in[p] == '\t' || in[p] == '\n' || in[p] == '\r'))
            ++p;
    }
    bool literal(std::string_view w) {
        if (in.substr(p, w.size()) != w) return falha("palavra inválida");
        p += w.size();
        return true;
    }
    static void utf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    bool hex4(uint32_t& v) {
        if (in.size() - p < 4) return falha("escape incompleto");
        v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = in[p++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint32_t(c - 'A' + 10);
            else
                return falha("escape inválido");
        }
        return true;
    }
    // One UTF-8 sequence copied as is after checking its form.
    bool sequencia(std::string& out) {
        unsigned char c = static_cast<unsigned char>(in[p]);
        size_t n = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
        if (n == 0 || in.size() - p < n) return falha("UTF-8 inválido");
        uint32_t cp = c & (0xFF >> (n + 1));
        for (size_t i = 1; i < n; ++i) {
            unsigned char d = static_cast<unsigned char>(in[p + i]);
            if ((d & 0xC0) != 0x80) return falha("UTF-8 inválido");
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return falha("UTF-8 inválido");
        out.append(in.substr(p, n));
        p += n;
        return true;
    }
    bool cadeia(std::string& out) {
        ++p;  // opening quote
        while (true) {
            if (p >= in.size()) return falha("texto sem fim");
            char c = in[p];
            if (c == '"') {
                ++p;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return falha("caractere de controle");
            if (c == '\\') {
                if (++p >= in.size()) return falha("escape incompleto");
                char e = in[p++];
                switch (e) {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u': {
                        uint32_t v = 0;
                        if (!hex4(v)) return false;
                        if (v >= 0xDC00 && v <= 0xDFFF) return falha("surrogate isolado");
                        if (v >= 0xD800 && v <= 0xDBFF) {
                            uint32_t baixo = 0;
                            if (in.substr(p, 2) != "\\u") return falha("surrogate isolado");
                            p += 2;
                            if (!hex4(baixo)) return false;
                            if (baixo < 0xDC00 || baixo > 0xDFFF) return falha("surrogate isolado");
                            v = 0x10000 + ((v - 0xD800) << 10) + (baixo - 0xDC00);
                        }
                        utf8(out, v);
                        break;
                    }
                    default:
                        return falha("escape inválido");
                }
            } else if (static_cast<unsigned char>(c) < 0x80) {
                out += c;
                ++p;
            } else if (!sequencia(out)) {
                return false;
            }
        }
    }
    bool numero(Valor& v) {
        size_t ini = p;
        if (p < in.size() && in[p] == '-') ++p;
        if (p >= in.size()) return falha("número inválido");
        if (in[p] == '0') {
            ++p;
        } else if (in[p] >= '1' && in[p] <= '9') {
            while (p < in.size() && in[p] >= '0' && in[p] <= '9') ++p;
        } else {
            return falha("número inválido");
        }
        if (p < in.size() && in[p] == '.') {
            ++p;
            size_t d = p;
            while (p < in.size() && in[p] >= '0' && in[p] <= '9') ++p;
            if (p == d) return falha("número inválido");
        }
        if (p < in.size() && (in[p] == 'e' || in[p] == 'E')) {
            ++p;
            if (p < in.size() && (in[p] == '+' || in[p] == '-')) ++p;
            size_t d = p;
            while (p < in.size() && in[p] >= '0' && in[p] <= '9') ++p;
            if (p == d) return falha("número inválido");
        }
        v.tipo = Tipo::numero;
        v.s = std::string(in.substr(ini, p - ini));
        return true;
    }
    bool valor(Valor& v, int nivel) {
        if (nivel > kProfundidade) return falha("aninhamento demais");
        espacos();
        if (p >= in.size()) return falha("fim inesperado");
        char c = in[p];
        if (c == '{') {
            v.tipo = Tipo::objeto;
            ++p;
            espacos();
            if (p < in.size() && in[p] == '}') {
                ++p;
                return true;
            }
            while (true) {
                espacos();
                if (p >= in.size() || in[p] != '"') return falha("chave esperada");
                std::string chave;
                if (!cadeia(chave)) return false;
                espacos();
                if (p >= in.size() || in[p] != ':') return falha("':' esperado");
                ++p;
                Valor m;
                if (!valor(m, nivel + 1)) return false;
                v.membros.emplace_back(std::move(chave), std::move(m));
                espacos();
                if (p < in.size() && in[p] == ',') {
                    ++p;
                    continue;
                }
                if (p < in.size() && in[p] == '}') {
                    ++p;
                    return true;
                }
                return falha("',' ou '}' esperado");
            }
        }
        if (c == '[') {
            v.tipo = Tipo::lista;
            ++p;
            espacos();
            if (p < in.size() && in[p] == ']') {
                ++p;
                return true;
            }
            while (true) {
                Valor item;
                if (!valor(item, nivel + 1)) return false;
                v.itens.push_back(std::move(item));
                espacos();
                if (p < in.size() && in[p] == ',') {
                    ++p;
                    continue;
                }
                if (p < in.size() && in[p] == ']') {
                    ++p;
                    return true;
                }
                return falha("',' ou ']' esperado");
            }
        }
        if (c == '"') {
            v.tipo = Tipo::texto;
            return cadeia(v.s);
        }
        if (c == 't') {
            v.tipo = Tipo::booleano;
            v.logico = true;
            return literal("true");
        }
        if (c == 'f') {
            v.tipo = Tipo::booleano;
            return literal("false");
        }
        if (c == 'n') {
            v.tipo = Tipo::nulo;
            return literal("null");
        }
        return numero(v);
    }
};

void escrever_em(std::string& out, const Valor& v) {
    switch (v.tipo) {
        case Tipo::nulo:
            out += "null";
            break;
        case Tipo::booleano:
            out += v.logico ? "true" : "false";
            break;
        case Tipo::numero:
            out += v.s;
            break;
        case Tipo::texto:
            out += texto(v.s);
            break;
        case Tipo::lista:
            out += '[';
            for (size_t i = 0; i < v.itens.size(); ++i) {
                if (i) out += ',';
                escrever_em(out, v.itens[i]);
            }
            out += ']';
            break;
        case Tipo::objeto:
            out += '{';
            for (size_t i = 0; i < v.membros.size(); ++i) {
                if (i) out += ',';
                out += texto(v.membros[i].first);
                out += ':';
                escrever_em(out, v.membros[i].second);
            }
            out += '}';
            break;
    }
}

}  // namespace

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

std::optional<Valor> ler(std::string_view entrada, std::string* erro) {
    Leitor l{entrada, 0, {}};
    Valor v;
    bool ok = l.valor(v, 0);
    if (ok) {
        l.espacos();
        if (l.p != entrada.size()) ok = l.falha("sobra depois do fim");
    }
    if (!ok) {
        if (erro) *erro = l.erro;
        return std::nullopt;
    }
    return v;
}

std::string texto(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else
            out += c;
    }
    out += '"';
    return out;
}

std::string escrever(const Valor& v) {
    std::string out;
    escrever_em(out, v);
    return out;
}

}  // namespace velmora::servidor::json
