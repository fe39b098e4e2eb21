// What the route files of the server share: the running state, the caller of a request, answer
// helpers in the two error forms the application reads (authentication: "error_code"/"msg";
// procedures and functions: "code"/"message"), access tokens, account helpers, the log and the
// database transaction with its one retry.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "banco.hpp"
#include "contagem.hpp"
#include "fila_justa.hpp"
#include "json.hpp"
#include "recepcao.hpp"
#include "servidor.hpp"

namespace velmora::servidor {

constexpr const char* kBalde = "dash-arquivos";

// The processors this process may run on (at least 1).
int processadores();

// The mail sender (correio.cpp), and its end where its type is known.
class Carteiro;
struct FimCarteiro {
    void operator()(Carteiro* c) const;
};

struct Estado {
    Config cfg;
    std::unique_ptr<Pool> pool;
    std::string chave_token;     // 32 random bytes: signs access tokens and download addresses
    std::string chave_segredos;  // derived: encrypts TOTP seeds and kept refresh tokens
    std::string chave_codigos;   // derived: keys the digests of e-mailed codes and addresses
    std::string chave_publica;
    std::unique_ptr<Recepcao> http;
    int porta = 0;
    Contagem contagem;  // failed sign-ins and probes, per address and account
    // Password hashes under way: half as many as the processors, so a flood of sign-ins leaves
    // the rest of the machine to everything else (and a newcomer's own hash less to share), the
    // freed place to the client address that held one least recently (see senha_hash below).
    Vagas senhas{std::max(1, processadores() / 2)};

    // Bytes of upload bodies on their way to disk, per account (reserved on the head).
    std::mutex m_envios;
    std::unordered_map<std::string, std::uint64_t> enviando;
    // When the next cleaning pass is due, in seconds of the server's clock (faxina.cpp).
    std::atomic<std::int64_t> proxima_faxina{0};
    // Hands pending outbox mail to the mail command, when one is configured. Last, so it stops
    // first, while everything it uses still stands.
    std::unique_ptr<Carteiro, FimCarteiro> carteiro;

    std::int64_t agora_ms() const;
    std::int64_t agora() const { return agora_ms() / 1000; }  // seconds
};

struct Chamador {
    std::string conta, sessao, email;
    int aal = 1;
};

// The system clock in seconds (the server itself reads Estado::agora()).
std::int64_t agora();

// Password hashes, the costliest work of the server, made and checked in the places of
// Estado::senhas: past their number they wait, and a freed place goes to the client address that
// held one least recently, so addresses that keep many sign-ins in flight neither starve the
// processors nor stand in front of an address that signs in once.
std::string senha_hash(Estado& e, const Pedido& req, std::string_view senha);
bool senha_confere(Estado& e, const Pedido& req, std::string_view senha, std::string_view hash);

// Answers.
void responder(Resposta& res, int status, const std::string& corpo);
void erro_auth(Resposta& res, int status, std::string_view codigo, std::string_view msg);
void erro_rest(Resposta& res, int status, std::string_view codigo, std::string_view msg);

// One log line (control characters come escaped).
void diario(const Estado& e, const std::string& linha);
// A text from a request made safe to log: control characters, backslashes and bytes above 0x7E
// as \xNN; "-" when empty.
std::string escapar(std::string_view s);

// The "apikey" header must carry the publishable key; otherwise a 401 is written.
bool apikey_ok(Estado& e, const Pedido& req, Resposta& res);
// The access token of the Authorization header, by its signature and expiry only.
std::optional<Chamador> token_do_pedido(const Estado& e, const Pedido& req);
// The bearer access token of the request, checked against its signature, expiry and the live
// session; otherwise a 401 is written and nothing is returned.
std::optional<Chamador> autenticar(Estado& e, pqxx::work& w, const Pedido& req,
                                   Resposta& res);
// The request body as a JSON object; otherwise a 400 is written (or a 413 for a body of more
// JSON values than the route allows). Every text in it, keys included, must be free of NUL.
std::optional<json::Valor> corpo_objeto(const Pedido& req, Resposta& res,
                                        bool forma_auth = false);

// Access tokens: header.payload.signature with HMAC-SHA256 (JWT HS256 form).
std::string emitir_acesso(const Estado& e, const Chamador& c, std::int64_t expira);
std::optional<Chamador> ler_acesso(const Estado& e, std::string_view token,
                                   std::int64_t* expira = nullptr);

// A new UUID (version 4) text.
std::string novo_uuid();
bool e_uuid(std::string_view s);
bool e_sha(std::string_view s);  // 64 lower-case hexadecimal digits

// An e-mail address as accounts keep it (surrounding blanks gone, ASCII lower case), and whether
// it has the form sign-up accepts.
std::string normalizar_email(std::string s);
bool email_valido(const std::string& s);

// Account helpers of the authentication routes.
std::string usuario_json(pqxx::work& w, const std::string& conta);
// Creates the session's new refresh token (older ones of the session count as replaced) and
// answers the whole sign-in object.
std::string sessao_json(Estado& e, pqxx::work& w, const Chamador& c);
// True when the account has a verified second factor.
bool tem_verificado(pqxx::work& w, const std::string& conta);
// Queues a message in the outbox within the caller's transaction (see correio.cpp).
void enviar_correio(Estado& e, pqxx::work& w, const std::string& para, const std::string& assunto,
                    const std::string& corpo);

// The profile object of an account, its access token's level deciding "segunda_etapa".
std::string perfil_json(pqxx::work& w, const std::string& conta, int aal);
// A page of the account's changes after a cursor: {"mudancas":[…],"ate":N,"mais":B}.
std::string pagina_json(pqxx::work& w, const std::string& conta, std::int64_t desde,
                        std::int64_t limite);

// Borrows a connection and runs f inside one transaction (f commits). When the connection turns
// out broken (PostgreSQL restarted since it was opened) nothing was committed: the pool drops
// its idle connections, the answer is cleared and f runs once more on a fresh connection.
template <class F>
void transacao(Estado& e, Resposta& res, F f) {
    for (int vez = 0;; ++vez) {
        auto c = e.pool->pegar();
        try {
            pqxx::work w(*c);
            f(w);
            return;
        } catch (const pqxx::broken_connection&) {
            if (vez > 0) throw;
        } catch (const pqxx::sql_error& ex) {
            // A server shutting down ends its sessions with an error of class 57 before the
            // connection reads as closed.
            if (vez > 0 || ex.sqlstate().rfind("57P", 0) != 0) throw;
        }
        c.descartar();
        e.pool->descartar_livres();
        res.limpar();
    }
}

// Checks the API key, then runs f in a transaction as above.
template <class F>
void com_banco(Estado& e, const Pedido& req, Resposta& res, F f) {
    if (!apikey_ok(e, req, res)) return;
    transacao(e, res, f);
}

// Whether a request may go on to send its body: the key, and a valid token where the route
// needs one; false with the refusal written.
bool triagem(Estado& e, const Pedido& req, const Rota& rota, Resposta& res);
// Adds a route of the server; `exige`: 0 nothing, 1 the publishable key, 2 also an access token;
// `antes` checks the head on a worker before the body is read.
void rota(Estado& e, const char* metodo, const std::string& padrao, Corpo corpo, int exige,
          Manipulador f, Conferencia antes = {});

// Starts the mail sender when a mail command is configured; the server calls it once its
// database is ready.
void iniciar_correio(Estado& e);

// Runs the cleaning of rows past their use when a pass is due (faxina.cpp); every route's
// handler calls it first.
void faxina_se_devida(Estado& e);

void rotas_auth(Estado& e);
void rotas_fatores(Estado& e);
void rotas_rpc(Estado& e);
void rotas_admin(Estado& e);
void rotas_armazenamento(Estado& e);

// Storage: the file of an object on disk, and the deletion of an account with its files.
std::filesystem::path caminho_objeto(const Estado& e, const std::string& conta,
                                     const std::string& sha);
// Deletes the account's object rows whose file is not on disk (they are no objects) and returns
// how many; the caller holds the account's row lock. Only a file plainly absent counts: when a
// file cannot be looked at for another reason it throws, and the caller's transaction, rolled
// back, keeps every row.
int esquecer_perdidos(const Estado& e, pqxx::work& w, const std::string& conta);
void excluir_conta(Estado& e, const Pedido& req, Resposta& res);
// A signed download address of an object, valid for a few minutes, on the server's own host.
std::string endereco_assinado(const Estado& e, const Pedido& req,
                              const std::string& conta, const std::string& sha);

// Procedures named "admin_…" reached through "/rest/v1/rpc/"; false when the name is unknown.
bool rpc_admin(Estado& e, const std::string& nome, const Pedido& req, Resposta& res);

}  // namespace velmora::servidor
