// velmora-servidor: the backend the application signs in to, synchronises with and reaches its
// administrator calls through. It answers the hosted-backend paths the application builds
// ("/auth/v1/", "/rest/v1/rpc/", "/functions/v1/", "/storage/v1/object/") over HTTP on one
// address, keeps its data in PostgreSQL and the session files under a storage root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmora::servidor {

// What one client may make the server hold, and for how long. A request head must arrive whole
// within prazo_cabecalho_ms (of the accept, for a connection's first request; of its request
// line, for the next ones); a body must keep ritmo_minimo bytes a second over every window of
// janela_ritmo_ms after its first one, and arrive whole within folga_corpo_ms plus the time its
// announced length takes at ritmo_corpo bytes a second (so a large body sent at the bare minimum
// pace cannot hold its place for days); a read or write that makes no progress for parada_ms ends
// the connection (on the system clock: a stalled socket); an idle kept-alive connection is
// closed after ociosa_ms, or ociosa_curta_ms while fewer than conexoes_reservadas places are left
// (on the server's clock, like the head and body deadlines). When
// every place is taken, a new connection that would otherwise get in closes the connection idle
// the longest. Bodies are refused by their announced length before any byte of them is read:
// requests that need no login get corpo_anonimo, signed-in JSON calls corpo_json, the sync batch
// corpo_lote (the application sends at most 2 MiB, or one larger change alone), session-file
// uploads corpo_arquivo (written to disk, never held), and no more than temporarios bytes of
// upload bodies are on disk at once (temporarios_por_conta for one account). The bodies held in
// memory count their announced lengths against corpos_por_endereco for one address, and their
// bytes, set aside as they arrive, against `corpos` in all (and corpos_por_endereco for one
// address); only bodies announced at most corpo_anonimo bytes may take the last
// corpos_reservados (so large bodies cannot keep anyone from signing in); past these a request
// is answered 503. A body held in memory whose pace over its last window would not bring the
// rest by its deadline ends then.
struct Limites {
    std::size_t linha = 8192;       // request line, and each header line
    std::size_t argumentos = 64;    // query arguments of the request line
    std::size_t cabecalho = 32768;  // whole head
    std::size_t cabecalhos = 64;    // header fields
    std::size_t memoria = 65536;    // a connection's read buffer (at least a whole head)
    std::size_t corpo_anonimo = std::size_t(64) << 10;
    std::size_t corpo_json = std::size_t(1) << 20;
    std::size_t corpo_lote = std::size_t(8) << 20;
    std::uint64_t corpo_arquivo = std::uint64_t(256) << 20;
    std::uint64_t corpos = std::uint64_t(256) << 20;
    std::uint64_t corpos_por_endereco = std::uint64_t(32) << 20;
    std::uint64_t corpos_reservados = std::uint64_t(64) << 20;
    std::uint64_t temporarios = std::uint64_t(4) << 30;
    std::uint64_t temporarios_por_conta = std::uint64_t(512) << 20;
    // Answers written and not yet taken by their clients: those of more than resposta_em_disco
    // bytes wait in a temporary file (counted in `temporarios`), the others in memory, at most
    // `respostas` bytes in all and respostas_por_endereco for one address group; past these a
    // request is answered 503 before it runs.
    std::uint64_t resposta_em_disco = std::uint64_t(1) << 20;
    std::uint64_t respostas = std::uint64_t(64) << 20;
    std::uint64_t respostas_por_endereco = std::uint64_t(8) << 20;
    std::int64_t prazo_cabecalho_ms = 10000;
    std::uint64_t ritmo_minimo = 256;  // bytes a second
    std::int64_t janela_ritmo_ms = 10000;
    std::int64_t folga_corpo_ms = 60000;
    std::uint64_t ritmo_corpo = 32768;  // bytes a second, over the whole body
    std::int64_t parada_ms = 30000;
    std::int64_t ociosa_ms = 60000;
    std::int64_t ociosa_curta_ms = 5000;
    int conexoes = 2000;  // open connections in all
    // Open connections of one client address (an IPv6 address counts by its /64). Once fewer than
    // conexoes_reservadas places are left, only addresses holding fewer than `poucas` get one.
    int por_endereco = 32;
    int conexoes_reservadas = 500;
    int poucas = 4;
    // Requests of one client address handled at once; the workers take the waiting requests of
    // the addresses in turn, one each, not in the order they came.
    int trabalho_por_endereco = 8;
    // Sign-ups and code requests (each may create an account and queues a mail) of one client
    // address in 15 minutes.
    int envios_por_endereco = 30;
    // Password checks (sign-ins, right or wrong: each costs a slow key derivation) of one client
    // address in 15 minutes.
    int senhas_por_endereco = 100;
    int linhas = 4;  // threads reading and writing the connections
};

struct Config {
    std::string banco;  // libpq connection string
    std::string endereco = "127.0.0.1";
    int porta = 0;                  // 0 picks a free port
    std::filesystem::path dados;    // secrets (token key, publishable key), mode 0600
    std::filesystem::path objetos;  // storage root of the session files
    std::filesystem::path sql = VELMORA_SERVIDOR_SQL;
    std::string correio;     // mail command; empty keeps mail in the outbox table
    std::string publico;     // public base address for signed downloads; empty: Host
    int iteracoes = 310000;  // PBKDF2 iterations for new password hashes
    int tarefas = 16;        // database connections; worker threads are twice as many

    // The time, in milliseconds since 1970; empty: the system clock. Tests move it to expire
    // tokens, lockouts and deadlines without waiting.
    std::function<std::int64_t()> relogio;
    std::int64_t vida_acesso = 3600;           // seconds an access token lives
    std::int64_t vida_renovacao = 60 * 86400;  // seconds an unused refresh token lives
    std::int64_t vida_sessao = 365 * 86400;    // seconds a session lives, renewed or not
    std::int64_t graca_renovacao = 30;         // seconds a replaced refresh token still answers

    // Called once for every answered request, with the method, the path without its query
    // (control characters escaped) and the status, before the answer is sent. It may be called
    // from several threads at once.
    std::function<void(const std::string& metodo, const std::string& caminho, int status)>
        observador;
    // Receives each log line (without its line feed); empty: standard error.
    std::function<void(const std::string&)> diario;
    Limites limites;
};

struct Estado;

class Servidor {
public:
    explicit Servidor(Config cfg);
    ~Servidor();
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;

    // Loads or creates the secrets, migrates the database and binds the address. Throws on
    // failure.
    void iniciar();
    // Serves until parar() is called (blocking).
    void rodar();
    void parar();

    int porta() const;
    std::string base() const;  // "http://address:port"
    const std::string& chave_publica() const;

private:
    std::unique_ptr<Estado> e_;
};

// Makes an account an administrator (operator tool); false when no account has the e-mail.
bool promover_admin(const std::string& conninfo, const std::string& email);

}  // namespace velmora::servidor
