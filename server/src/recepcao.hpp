// The server's HTTP/1.1 front, on Boost.Asio and Boost.Beast. Every byte of a request is read by
// the front's own code: a coroutine per connection, on one of a few event loops of a thread each
// (Limites::linhas), reads the head (ler_cabeca: request line, query arguments, header count and
// sizes, the grammar by Beast's parser), judges it, reads the body and writes the answer, each
// read and write with a deadline. Routes run on a fixed set of worker threads, and only ever for
// a complete request: while a request waits or runs its connection holds no thread, so a client
// that sends slowly, or nothing, holds a connection slot and never a worker. Around it:
//   - who gets a connection: per address group (an IPv6 /64), with a share of the total kept
//     for groups that hold few, and, when all are taken, the connection idle the longest making
//     room for a newcomer; idle connections get less time while few places are left
//     (portaria.hpp);
//   - a deadline for the whole request head, counted from the accept for a connection's first
//     request, a minimum pace for bodies and a deadline for a whole body by its length; all on
//     the server's clock, checked by rodar();
//   - the requests of one address group handled at once (the rest wait without a thread), and
//     the waiting requests of all groups taken by the workers from the group whose last turn is
//     the oldest (fila_justa.hpp);
//   - the memory of bodies read into memory: each announced length is set aside against one
//     budget and its group's share before the body is read (503 with Retry-After past them),
//     and given back, to the system as well, when the request ends;
//   - the head judged before a byte of the body is read: request line and its query arguments
//     (a control byte, a NUL among them, is refused), header count and sizes, header names, no
//     Transfer-Encoding, the route (by method and path), the route's triage of key and token, the announced Content-Length against the
//     route's class, and, for routes that have one, a check on a worker (an upload's quota);
//   - upload bodies streamed to a temporary file with their SHA-256 computed on the way (the
//     temporary files of all uploads bounded in bytes), downloads sent from the file.
// A refusal before the body is answered at once; then, unless the client waits for 100 Continue
// or announced more than it is worth reading, what it still sends of the body is read and
// dropped before the connection closes (and after the last answer of any connection, what comes
// for a moment), so the answer reaches a client that is still sending instead of being cut by a
// reset.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "http.hpp"
#include "rotas.hpp"
#include "servidor.hpp"

namespace velmora::servidor {

class Recepcao {
public:
    struct Ajustes {
        Limites limites;
        std::function<std::int64_t()> relogio;  // milliseconds
        int trabalhadores = 8;
        std::filesystem::path temporarios;  // where upload bodies are written
        // Checks a request head before its body (key, token) on a thread reading connections,
        // so it must not block; false when it wrote an answer.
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

    void rota(const std::string& metodo, const std::string& padrao, Corpo corpo, int exige,
              Manipulador f, Conferencia antes = {});

    // Binds the address (port 0 picks a free one) and returns the port; throws on failure.
    int abrir(const std::string& endereco, int porta);
    // Serves until parar() (blocking). Only one call.
    void rodar();
    // Stops rodar(); safe from any thread and from a signal handler, before or during rodar().
    void parar();

    struct Nucleo;

private:
    Ajustes a_;
    Rotas rotas_;
    std::unique_ptr<Nucleo> n_;
};

// An answer of the front itself, in the procedure error form the application reads.
void erro_frente(Resposta& r, int status, const char* msg);

}  // namespace velmora::servidor
