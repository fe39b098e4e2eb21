// Request and answer records: see http.hpp.
#include "http.hpp"

#include <unistd.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <algorithm>
#include <cstring>
#include <limits>

namespace velmora::servidor {

namespace {

// Folds ASCII letters only and ignores the locale, so the bytes of an accented UTF-8 letter stay
// as they are.
char minuscula(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form-style decoding of one name or value: "%41" gives 4 * 16 + 1 = 65, an "A". A "%" without two
// hex digits after it is kept as it stands, so "100%" stays "100%". False when the result holds a
// NUL byte, which "%00" would bring in.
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

// Takes an unsigned char: as a signed one, a UTF-8 byte from 0x80 up would be negative and count
// as a control byte.
bool controle(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string minusculas(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = minuscula(c);
    return out;
}

Cabeca recusa(int status, const char* motivo) {
    Cabeca c;
    c.fim = Cabeca::Fim::recusada;
    c.status = status;
    c.motivo = motivo;
    return c;
}

constexpr const char* kMalformado = "pedido malformado";
constexpr const char* kCabecalhoGrande = "cabeçalho grande demais";
// Room for the method and the version beside a target of the longest length allowed.
constexpr std::size_t kFolgaDaLinha = 64;

}  // namespace

// Reads the head anew from the start of dados on each call. While the blank line has not come it
// returns a default Cabeca with p.headers and p.params untouched, so the caller can call again
// with more bytes. Once the head is whole, the fields are appended to p.headers, which must
// therefore start empty.
Cabeca ler_cabeca(std::string_view dados, const Limites& l, Pedido& p) {
    // Blank lines before a request line (a client's stray line end after a body) are skipped.
    std::size_t ini = 0;
    while (ini < dados.size() && ini < 8 && (dados[ini] == '\r' || dados[ini] == '\n')) ++ini;
    // The verdict on the request line comes from its first bytes only (a control byte among
    // them, else too many of them), so a line read in pieces meets the verdict it meets whole.
    const std::size_t corte = l.linha + kFolgaDaLinha + 1;
    const std::size_t fim_linha = dados.find('\n', ini);
    if (fim_linha == std::string_view::npos) {
        // A CR that came last may be the line's end.
        for (std::size_t i = ini; i < dados.size() && i - ini < corte; ++i)
            if (controle(static_cast<unsigned char>(dados[i])) &&
                !(dados[i] == '\r' && i + 1 == dados.size()))
                return recusa(400, kMalformado);
        // With l.linha at 100, corte is 165: a line of the longest length allowed, 164 bytes,
        // still fits together with its CR while the LF is awaited.
        if (dados.size() - ini > corte) return recusa(414, "endereço grande demais");
        return {};
    }
    std::string_view linha = dados.substr(ini, fim_linha - ini);
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    // The request line: method, target and version, one space apart.
    const std::size_t e1 = linha.find(' '), e2 = linha.rfind(' ');
    // The target is all that lies between the first and the last space. p is filled before the
    // checks, so a refused request also leaves there what could be read of it.
    p.method = std::string(linha.substr(0, e1));
    if (e1 != std::string_view::npos && e2 > e1) {
        p.target = std::string(linha.substr(e1 + 1, e2 - e1 - 1));
        p.version = std::string(linha.substr(e2 + 1));
    }
    p.path = p.target.substr(0, p.target.find('?'));
    for (unsigned char c : linha.substr(0, corte))
        if (controle(c)) return recusa(400, kMalformado);
    if (p.target.size() > l.linha || linha.size() > l.linha + kFolgaDaLinha)
        return recusa(414, "endereço grande demais");
    const std::size_t q = p.target.find('?');
    // n separators make n + 1 arguments: with a limit of 3, "?a&b&c" passes and one more "&" is
    // refused. Empty pieces count here, though ler_consulta skips them.
    if (q != std::string::npos &&
        std::size_t(std::count(p.target.begin() + std::ptrdiff_t(q), p.target.end(), '&')) >=
            l.argumentos)
        return recusa(414, "endereço com argumentos demais");
    bool ok = !p.target.empty() && p.target[0] == '/' && !p.method.empty() &&
              (p.version == "HTTP/1.1" || p.version == "HTTP/1.0");
    for (char c : p.method) ok = ok && c >= 'A' && c <= 'Z';
    if (!ok) return recusa(400, kMalformado);

    // The field lines, up to the blank line; the head is rewritten with CRLF line ends for the
    // parser.
    std::string cabeca;
    cabeca.reserve(std::min(dados.size(), l.cabecalho) + 64);
    cabeca.append(linha).append("\r\n");
    std::size_t pos = fim_linha + 1, campos = 0;
    // A malformed field is only noted, and judged once the head is whole: a limit passed by a
    // later line still answers 431, however the bytes were split.
    bool malformado = false, transferencia = false, inteira = false;
    while (pos < dados.size()) {
        const std::size_t nl = dados.find('\n', pos);
        if (nl == std::string_view::npos) {
            // A CR that came last may be the line's end.
            if (dados.size() - pos - (dados.back() == '\r') > l.linha)
                return recusa(431, kCabecalhoGrande);
            break;
        }
        std::string_view campo = dados.substr(pos, nl - pos);
        pos = nl + 1;
        if (!campo.empty() && campo.back() == '\r') campo.remove_suffix(1);
        if (campo.empty()) {
            inteira = true;
            break;
        }
        // The total runs from the request line, skipped blank lines left out, and includes the
        // line ends.
        if (++campos > l.cabecalhos || campo.size() > l.linha || pos - ini > l.cabecalho)
            return recusa(431, kCabecalhoGrande);
        const std::size_t dois = campo.find(':');
        // A space before the colon, or at the start of a continuation line, is no name character,
        // so both forms make the head malformed.
        if (dois == std::string_view::npos || !nome_de_campo(campo.substr(0, dois)))
            malformado = true;
        for (unsigned char c : campo) malformado = malformado || (controle(c) && c != '\t');
        transferencia = transferencia || mesmo_nome(campo.substr(0, dois), "Transfer-Encoding");
        cabeca.append(campo).append("\r\n");
    }
    if (!inteira) return {};  // within cabecalho + linha bytes, by the checks above
    if (malformado) return recusa(400, kMalformado);
    // With this coding refused, Content-Length alone says where the body ends.
    if (transferencia) return recusa(411, "envie o corpo com Content-Length");
    cabeca.append("\r\n");

    // The grammar, by Beast's parser; the body is read by the caller, so its length is not
    // bounded here but by the route.
    namespace http = boost::beast::http;
    http::request_parser<http::empty_body> leitor;
    // The limits were applied above, so the parser's own is set wider: a line sent with a bare LF
    // grows by one byte when rewritten with CRLF.
    leitor.header_limit(std::uint32_t(std::min<std::size_t>(
        std::numeric_limits<std::uint32_t>::max(), l.cabecalho + l.cabecalhos + l.linha + 4)));
    // Beast's default limit would refuse a large Content-Length already at this point.
    leitor.body_limit(std::numeric_limits<std::uint64_t>::max());
    leitor.eager(false);
    boost::beast::error_code ec;
    leitor.put(boost::asio::buffer(cabeca.data(), cabeca.size()), ec);
    if (ec || !leitor.is_header_done()) return recusa(400, kMalformado);
    const auto& h = leitor.get();
    int hosts = 0;
    for (const auto& f : h) {
        p.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        hosts += mesmo_nome(f.name_string(), "Host");
    }
    // HTTP/1.1 needs exactly one Host; HTTP/1.0 may leave it out, but not repeat it.
    if (hosts > 1 || (hosts == 0 && h.version() == 11)) return recusa(400, kMalformado);
    if (q != std::string::npos && !ler_consulta(std::string_view(p.target).substr(q + 1), p.params))
        return recusa(400, kMalformado);
    const auto tamanho = leitor.content_length();
    // Keeps the announced length within a signed 64-bit integer. A missing Content-Length reads as
    // 0 in anunciado, the same as an empty body.
    if (tamanho && *tamanho > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return recusa(400, kMalformado);
    p.anunciado = tamanho.value_or(0);
    Cabeca c;
    for (const auto& [nome, valor] : p.headers)
        if (mesmo_nome(nome, "Expect")) {
            if (minusculas(valor) != "100-continue") return recusa(417, "Expect não suportado");
            c.expect = true;
        }
    c.fim = Cabeca::Fim::pronta;
    // Counted from the start of dados, skipped blank lines included, so the body begins at this
    // offset.
    c.tamanho = pos;
    c.manter = h.keep_alive();
    return c;
}

std::optional<std::uint64_t> decimal(std::string_view s, std::uint64_t maximo) {
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tests before multiplying, so n cannot overflow. With maximo 255 and n = 25, a 5 passes,
        // as (255 - 5) / 10 is 25; a 6 gives 24 and is refused.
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
        // strchr also finds the terminating NUL of its string, hence the separate test for 0.
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
        if (!ok) return false;
    }
    return true;
}

// Splits before decoding, so a "%26" inside a value does not end it. "a=1&&b" gives a = "1" and b
// = ""; repeated names are all kept. On false, out still holds the pairs read before the bad one.
bool ler_consulta(std::string_view consulta, std::multimap<std::string, std::string>& out) {
    while (!consulta.empty()) {
        size_t e = consulta.find('&');
        std::string_view par = consulta.substr(0, e);
        consulta = e == std::string_view::npos ? std::string_view() : consulta.substr(e + 1);
        if (par.empty()) continue;
        // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c".
        size_t igual = par.find('=');
        std::string k, v;
        if (!decodificar(par.substr(0, igual), k)) return false;
        if (igual != std::string_view::npos && !decodificar(par.substr(igual + 1), v))
            return false;
        out.emplace(std::move(k), std::move(v));
    }
    return true;
}

// The first field of that name wins. A missing one and an empty one both give "", and has_header
// tells them apart.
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

// For a name sent several times, multimap::find does not promise which of its values comes back.
std::string Pedido::get_param_value(const std::string& nome) const {
    auto it = params.find(nome);
    return it == params.end() ? "" : it->second;
}

// The answer owns the descriptor in arquivo; a negative value means there is none.
Resposta::~Resposta() {
    if (arquivo >= 0) ::close(arquivo);
}

void Resposta::set_content(std::string corpo, const std::string& tipo) {
    body = std::move(corpo);
    set_header("Content-Type", tipo);
}

// Replaces the value of a field already there, whatever its case, so a field that must appear
// twice has to be added to headers directly.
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
    // Without this the destructor would close the same number again, by then perhaps another open
    // file.
    arquivo = -1;
    tamanho_arquivo = 0;
    status = -1;
    headers.clear();
    body.clear();
    liberar_em_ms = 0;
}

}  // namespace velmora::servidor
