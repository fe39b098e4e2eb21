// The server's HTTP/1.1 front. One thread waits on every connection with epoll, reads request
// heads and bodies without blocking, and hands only complete requests to a fixed set of worker
// threads; answers go back to the same thread to be written. So a client that sends nothing, or
// sends slowly, or reads slowly, holds a connection slot and never a worker. Around that:
//   - a deadline for the whole request head, counted from its first byte (from the accept for a
//     new connection); a body or an answer that makes no progress for a while is dropped;
//   - caps on open connections, in all and per client address, and on the requests of one
//     address handled at once (the rest wait their turn without a thread);
//   - a bounded head: request line, whole head and number of header fields;
//   - the body judged before a byte of it is read: the route (by method and path), the route's
//     own check of the key and token (triagem), and the announced Content-Length against the
//     route's class; chunked bodies are refused. An upload body goes to a temporary file with
//     its SHA-256 computed on the way, never into memory.
// Requests and answers use httplib's records, so the route code reads as before; the path is
// kept as sent (never percent-decoded), query values are decoded. Time comes from the server's
// clock, so tests move deadlines without waiting.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "servidor.hpp"

namespace velmora::servidor {

// A request as the routes see it. An upload's body is not in `body` but in a temporary file
// (removed after the answer unless the route moved it away), with its SHA-256 and size.
struct Pedido : httplib::Request {
    std::filesystem::path arquivo;
    std::string sha256;
    std::uint64_t tamanho = 0;
    std::size_t max_marcas = 0;  // JSON structure marks the route's class allows (see json.hpp)
};

// An answer: httplib's record, or, when `arquivo` is an open descriptor (owned), a file sent from
// disk as the body.
struct Resposta : httplib::Response {
    int arquivo = -1;
    std::uint64_t tamanho_arquivo = 0;
    Resposta() = default;
    ~Resposta();
    Resposta(const Resposta&) = delete;
    Resposta& operator=(const Resposta&) = delete;
    // Forgets everything written so far (a retried handler starts clean).
    void limpar();
};

// What a route accepts as a body, and so how large it may announce.
enum class Corpo {
    nenhum,   // no body
    anonimo,  // JSON before a sign-in (only the publishable key)
    json,     // JSON of a signed-in call
    lote,     // the sync batch
    arquivo,  // a session file, written to disk
};

using Manipulador = std::function<void(const Pedido&, Resposta&)>;

struct Rota {
    std::string metodo;
    std::regex padrao;
    std::string prefixo;  // the pattern's literal start
    Corpo corpo;
    int exige;  // opaque here: what the triage asks of the request before its body
    Manipulador f;
};

class Recepcao {
public:
    struct Ajustes {
        Limites limites;
        std::function<std::int64_t()> relogio;  // milliseconds
        int trabalhadores = 8;
        std::filesystem::path temporarios;  // where upload bodies are written
        // Checks a request head before its body (key, token); false when it wrote an answer.
        std::function<bool(const Pedido&, const Rota&, Resposta&)> triagem;
        // Called for every answer before it is sent (log line, observer).
        std::function<void(const Pedido&, const Resposta&)> respondido;
        // Turns an exception of a route into an answer.
        std::function<void(const Pedido&, Resposta&, std::exception_ptr)> falha;
    };

    explicit Recepcao(Ajustes a);
    ~Recepcao();
    Recepcao(const Recepcao&) = delete;
    Recepcao& operator=(const Recepcao&) = delete;

    // Routes are tried in the order they were added; the first whose method and whole path
    // match answers.
    void rota(const std::string& metodo, const std::string& padrao, Corpo corpo, int exige,
              Manipulador f);

    // Binds the address (port 0 picks a free one) and returns the port; throws on failure.
    int abrir(const std::string& endereco, int porta);
    // Serves until parar() (blocking). Only one call.
    void rodar();
    // Stops rodar(); safe from any thread and from a signal handler, before or during rodar().
    void parar();

private:
    struct Laco;
    Ajustes a_;
    std::vector<Rota> rotas_;
    std::unique_ptr<Laco> l_;
};

}  // namespace velmora::servidor
