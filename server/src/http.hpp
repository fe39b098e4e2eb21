// The request and answer records the routes read and write, and the reading of a request head. A request keeps its path as sent (never percent-decoded, so the log shows what
// came) and its query values decoded; header names compare without regard to case. An upload's
// body is not in `body` but in a temporary file, with its SHA-256 and size. An answer is a status,
// headers and a body, or a file sent from disk; it may ask to be held until a time (a slowed-down
// answer that holds no thread while it waits).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "servidor.hpp"

namespace velmora::servidor {

using Campos = std::vector<std::pair<std::string, std::string>>;

struct Pedido {
    std::string method;   // as sent
    std::string target;   // path and query, as sent
    std::string path;     // the target without its query
    std::string version;  // "HTTP/1.1" or "HTTP/1.0"
    Campos headers;
    std::multimap<std::string, std::string> params;  // the query, decoded
    std::vector<std::string> partes;  // what the route's "*" and "**" segments matched, in order
    std::string body;
    std::string remote_addr;  // the client's address as text
    std::string grupo;        // the client's address group: the IPv4 address, or an IPv6 /64

    // An upload's body on disk.
    std::filesystem::path arquivo;
    std::string sha256;
    std::uint64_t tamanho = 0;
    std::uint64_t anunciado = 0;  // the announced Content-Length
    std::size_t max_marcas = 0;   // JSON structure marks the route's class allows (see json.hpp)
    // Runs once when the request is over, whatever its end (a reservation made before the body
    // is given back here).
    std::function<void()> ao_fim;

    // The first value of the header (any case), or "".
    std::string get_header_value(std::string_view nome) const;
    bool has_header(std::string_view nome) const;
    bool has_param(const std::string& nome) const { return params.count(nome) > 0; }
    std::string get_param_value(const std::string& nome) const;
};

struct Resposta {
    int status = -1;
    Campos headers;
    std::string body;
    // A file sent as the body: an open descriptor (owned) and its size.
    int arquivo = -1;
    std::uint64_t tamanho_arquivo = 0;
    // Not sent before this time of the server's clock (milliseconds); 0: at once.
    std::int64_t liberar_em_ms = 0;

    Resposta() = default;
    ~Resposta();
    Resposta(const Resposta&) = delete;
    Resposta& operator=(const Resposta&) = delete;

    void set_content(std::string corpo, const std::string& tipo);
    void set_header(const std::string& nome, const std::string& valor);
    // Forgets everything written so far (a retried handler starts clean).
    void limpar();
};

// True when two header names are the same field (ASCII case folded).
bool mesmo_nome(std::string_view a, std::string_view b);
// A header field name: one or more token characters.
bool nome_de_campo(std::string_view s);
// A decimal number of plain ASCII digits (no sign, no spaces) that is at most `maximo`; nothing
// for any other text, however long, so no request can make a number wrap.
std::optional<std::uint64_t> decimal(std::string_view s, std::uint64_t maximo);
// Splits a query ("a=1&b=%20") into decoded pairs ('+' is a space); false when a value or name
// decodes to a NUL.
bool ler_consulta(std::string_view consulta, std::multimap<std::string, std::string>& out);

// What reading a request head from the start of a connection's bytes came to.
struct Cabeca {
    enum class Fim {
        falta,     // not whole yet, and within the limits so far
        pronta,    // a head was read
        recusada,  // refused: answer `status` and close the connection
    };
    Fim fim = Fim::falta;
    int status = 0;
    const char* motivo = "";
    std::size_t tamanho = 0;  // bytes of the head, its blank line included (pronta)
    bool expect = false;      // the client waits for 100 Continue
    bool manter = false;      // the connection may carry another request after this one
};

// Reads a request head: the request line (no control byte, the target within l.linha and its
// query within l.argumentos arguments), the header fields (at most l.cabecalhos, each line within
// l.linha, the whole within l.cabecalho; names are tokens, values hold no control byte but a
// tab; a line may end in LF alone; no folding), then the head's grammar by Beast's parser, one
// Host for HTTP/1.1, no Transfer-Encoding (411), one Content-Length and Expect only as
// 100-continue (417). Fills what it read of `p` (method, target, path, version, headers, params,
// anunciado) so far as it got, so a refusal can be logged by it. Runs in time linear in `dados`.
Cabeca ler_cabeca(std::string_view dados, const Limites& l, Pedido& p);

}  // namespace velmora::servidor
