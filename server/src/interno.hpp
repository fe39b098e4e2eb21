// What the route files of the server share: the running state, the caller of a request, answer
// helpers in the two error forms the application reads (authentication: "error_code"/"msg";
// procedures and functions: "code"/"message"), access tokens and account helpers.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "banco.hpp"
#include "json.hpp"
#include "servidor.hpp"

namespace velmora::servidor {

constexpr std::int64_t kVidaAcesso = 3600;    // seconds an access token lives
constexpr std::int64_t kGracaRenovacao = 30;  // seconds a replaced refresh token still works
constexpr const char* kBalde = "dash-arquivos";

struct Estado {
    Config cfg;
    std::unique_ptr<Pool> pool;
    std::string chave_token;     // 32 random bytes: signs access tokens and download addresses
    std::string chave_segredos;  // derived: encrypts TOTP seeds
    std::string chave_codigos;   // derived: keys the digests of e-mailed codes
    std::string chave_publica;
    httplib::Server http;
    int porta = 0;
};

struct Chamador {
    std::string conta, sessao, email;
    int aal = 1;
};

std::int64_t agora();

// Answers.
void responder(httplib::Response& res, int status, const std::string& corpo);
void erro_auth(httplib::Response& res, int status, std::string_view codigo, std::string_view msg);
void erro_rest(httplib::Response& res, int status, std::string_view codigo, std::string_view msg);

// The "apikey" header must carry the publishable key; otherwise a 401 is written.
bool apikey_ok(Estado& e, const httplib::Request& req, httplib::Response& res);
// The bearer access token of the request, checked against its signature, expiry and the live
// session; otherwise a 401 is written and nothing is returned.
std::optional<Chamador> autenticar(Estado& e, pqxx::work& w, const httplib::Request& req,
                                   httplib::Response& res);
// The request body as a JSON object; otherwise a 400 is written (rest form).
std::optional<json::Valor> corpo_objeto(const httplib::Request& req, httplib::Response& res,
                                        bool forma_auth = false);

// Access tokens: header.payload.signature with HMAC-SHA256 (JWT HS256 form).
std::string emitir_acesso(const Estado& e, const Chamador& c, std::int64_t expira);
std::optional<Chamador> ler_acesso(const Estado& e, std::string_view token,
                                   std::int64_t* expira = nullptr);

// A new UUID (version 4) text.
std::string novo_uuid();
bool e_uuid(std::string_view s);
bool e_sha(std::string_view s);  // 64 lower-case hexadecimal digits

// Account helpers of the authentication routes.
std::string usuario_json(pqxx::work& w, const std::string& conta);
// Creates a refresh token for the session and answers the whole sign-in object.
std::string sessao_json(Estado& e, pqxx::work& w, const Chamador& c);
void enviar_correio(Estado& e, pqxx::work& w, const std::string& para, const std::string& assunto,
                    const std::string& corpo);

// The profile object of an account, its access token's level deciding "segunda_etapa".
std::string perfil_json(pqxx::work& w, const std::string& conta, int aal);
// A page of the account's changes after a cursor: {"mudancas":[…],"ate":N,"mais":B}.
std::string pagina_json(pqxx::work& w, const std::string& conta, std::int64_t desde,
                        std::int64_t limite);

// Checks the API key, borrows a connection and runs f inside one transaction (f commits).
template <class F>
void com_banco(Estado& e, const httplib::Request& req, httplib::Response& res, F f) {
    if (!apikey_ok(e, req, res)) return;
    auto c = e.pool->pegar();
    pqxx::work w(*c);
    f(w);
}

void rotas_auth(Estado& e);
void rotas_fatores(Estado& e);
void rotas_rpc(Estado& e);
void rotas_admin(Estado& e);
void rotas_armazenamento(Estado& e);

// Storage: the file of an object on disk, and the deletion of an account with its files.
std::filesystem::path caminho_objeto(const Estado& e, const std::string& conta,
                                     const std::string& sha);
void excluir_conta(Estado& e, const httplib::Request& req, httplib::Response& res);
// A signed download address of an object, valid for a few minutes, on the server's own host.
std::string endereco_assinado(const Estado& e, const httplib::Request& req,
                              const std::string& conta, const std::string& sha);

// Procedures named "admin_…" reached through "/rest/v1/rpc/"; false when the name is unknown.
bool rpc_admin(Estado& e, const std::string& nome, const httplib::Request& req,
               httplib::Response& res);

}  // namespace velmora::servidor
