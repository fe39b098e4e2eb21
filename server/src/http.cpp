// Request and answer records: see http.hpp.
#include "http.hpp"

#include <unistd.h>

#include <cstring>

namespace velmora::servidor {

namespace {

char minuscula(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decodificar(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::uint64_t> decimal(std::string_view s, std::uint64_t maximo) {
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        if (n > (maximo - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

bool mesmo_nome(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (minuscula(a[i]) != minuscula(b[i])) return false;
    return true;
}

bool nome_de_campo(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
        if (!ok) return false;
    }
    return true;
}

bool ler_consulta(std::string_view consulta, std::multimap<std::string, std::string>& out) {
    while (!consulta.empty()) {
        size_t e = consulta.find('&');
        std::string_view par = consulta.substr(0, e);
        consulta = e == std::string_view::npos ? std::string_view() : consulta.substr(e + 1);
        if (par.empty()) continue;
        size_t igual = par.find('=');
        std::string k, v;
        if (!decodificar(par.substr(0, igual), k)) return false;
        if (igual != std::string_view::npos && !decodificar(par.substr(igual + 1), v))
            return false;
        out.emplace(std::move(k), std::move(v));
    }
    return true;
}

std::string Pedido::get_header_value(std::string_view nome) const {
    for (const auto& [k, v] : headers)
        if (mesmo_nome(k, nome)) return v;
    return "";
}

bool Pedido::has_header(std::string_view nome) const {
    for (const auto& kv : headers)
        if (mesmo_nome(kv.first, nome)) return true;
    return false;
}

std::string Pedido::get_param_value(const std::string& nome) const {
    auto it = params.find(nome);
    return it == params.end() ? "" : it->second;
}

Resposta::~Resposta() {
    if (arquivo >= 0) ::close(arquivo);
}

void Resposta::set_content(std::string corpo, const std::string& tipo) {
    body = std::move(corpo);
    set_header("Content-Type", tipo);
}

void Resposta::set_header(const std::string& nome, const std::string& valor) {
    for (auto& [k, v] : headers)
        if (mesmo_nome(k, nome)) {
            v = valor;
            return;
        }
    headers.emplace_back(nome, valor);
}

void Resposta::limpar() {
    if (arquivo >= 0) ::close(arquivo);
    arquivo = -1;
    tamanho_arquivo = 0;
    status = -1;
    headers.clear();
    body.clear();
    liberar_em_ms = 0;
}

}  // namespace velmora::servidor
