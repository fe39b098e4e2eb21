// Authentication routes ("/auth/v1/"): sign-up with an e-mailed confirmation code, code request
// and verification, password recovery and change, password and refresh-token sign-in, sign-out
// and the user record. Errors use the authentication form {"code","error_code","msg"} with the
// machine codes the application classifies (invalid_credentials, email_not_confirmed,
// weak_password, validation_failed, otp_expired, otp_disabled, over_*_rate_limit,
// refresh_token_*, session_*). Codes are six digits, live ten minutes and are stored as keyed
// digests; the live codes of an address share five comparisons with wrong guesses, however many
// of them wait.
//
// An outsider must not learn which addresses have accounts. Sign-up of a taken address answers
// like a new sign-up (with a stable stand-in id) and mails the owner instead; recovery answers
// alike, and the one-minute mail rate counts an address with or without an account; failed
// password sign-ins lock known and unknown addresses alike. What stays apart is the code request
// that must not create an account ("otp_disabled": the application tells the user no account has
// that address), and answers that need the right password. Probing with that request is limited
// per client address.
//
// Failed password sign-ins are limited per (address, client address) and per client address, so
// guessing from one place stops quickly; each attempt reserves its count before the password is
// hashed, so guesses sent at once cannot pass the limit together. Every password check, right or
// wrong, also counts: against the client address (each costs a slow key derivation, so signing
// into one's own account in a loop is limited too) and against the account, in the database. The checks of one
// account address from everywhere never refuse (that would let anyone lock the owner out): past
// their limit every answer for that address is held a while, which slows guessing spread over
// many places and costs the owner a moment. A client address (an IPv6 /64) may sign up or ask for
// codes only so often, since each may create an account and queues a mail. Passwords are hashed
// with no database connection held. Refresh tokens rotate on use; a replaced token used again
// within the grace period answers the session's current token (no second chain), later it ends
// the session. An unused refresh token and a session each have a lifetime, and a session makes
// only so many new tokens a quarter of an hour (each is a row until it is cleaned).
//
// A sign-up waiting for its code keeps its password with that code, not on the account. The code
// that confirms the account brings its own password (none for a sign-in or recovery code), and
// every other pending code goes with its password. So a later sign-up of the same address,
// perhaps someone else's, never replaces an earlier one's, and a password typed by someone who
// never reached the mailbox does not survive a confirmation.
#include <ctime>
#include <limits>

#include "cripto.hpp"
#include "interno.hpp"

namespace velmora::servidor {

namespace {

constexpr int kTentativasCodigo = 5;
constexpr std::int64_t kJanela = 900;  // seconds of the failure windows
// Failed password sign-ins within the window before 429: of one address from one client address,
// and of one client address whatever the addresses. Past kFalhasConta password checks of one
// address from anywhere, its answers are held kEsperaConta_ms.
constexpr int kFalhasContaEndereco = 10;
constexpr int kFalhasEndereco = 50;
constexpr int kFalhasConta = 100;
constexpr std::int64_t kEsperaConta_ms = 2000;
// Code requests answered "no account" per client address within the window.
constexpr int kSondagensEndereco = 30;
// New refresh tokens of one session within the window (a client renews about once an hour).
constexpr int kRenovacoesSessao = 30;

bool senha_forte(const std::string& s) {
    bool letra = false, digito = false;
    for (unsigned char c : s) {
        if (c >= '0' && c <= '9')
            digito = true;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80)
            letra = true;
    }
    return s.size() >= 8 && s.size() <= 1024 && letra && digito;
}

void senha_fraca(Resposta& res) {
    erro_auth(res, 422, "weak_password",
              "Password should be at least 8 characters and contain letters and digits");
}

void codigo_errado(Resposta& res) {
    erro_auth(res, 403, "otp_expired", "Token has expired or is invalid");
}

void muitas_tentativas(Resposta& res) {
    erro_auth(res, 429, "over_request_rate_limit",
              "Request rate limit reached: too many failed attempts");
}

// The client network whose share of the counters the request's counters take.
std::string rede_de(const Pedido& req) {
    std::string p = prefixo_do_grupo(req.grupo);
    return p.empty() ? req.grupo : p;
}

// Reserves one sign-up or code request of the client address; false with a 429 written.
bool envio_do_endereco(Estado& e, const Pedido& req, Resposta& res) {
    const std::int64_t t = e.agora();
    const std::string chave = "envio:" + e.contagem.origem(req.grupo, t, kJanela);
    if (e.contagem.reservar({{chave, e.cfg.limites.envios_por_endereco}}, t, kJanela, nullptr,
                            rede_de(req)))
        return true;
    erro_auth(res, 429, "over_request_rate_limit",
              "muitos pedidos de cadastro ou de código deste endereço: espere 15 minutos");
    return false;
}

std::string hash_codigo(Estado& e, const std::string& conta, const std::string& codigo) {
    return cripto::hex(cripto::hmac_sha256(e.chave_codigos, conta + "|" + codigo));
}

// The keyed digest an address is known by where it may have no account.
std::string chave_email(const Estado& e, const std::string& email) {
    return cripto::hex(cripto::hmac_sha256(e.chave_codigos, "envio|" + email));
}

// False (with a 429 written) when a code or notice was asked for the address less than a minute
// ago, with or without an account.
bool envio_liberado(Estado& e, pqxx::work& w, const std::string& conta, const std::string& email,
                    Resposta& res) {
    auto r = w.exec_params(
        "SELECT EXISTS (SELECT 1 FROM codigos WHERE conta = $1::uuid AND "
        "criado > now() - interval '60 seconds') OR EXISTS (SELECT 1 FROM envios WHERE "
        "chave = $2 AND criado > now() - interval '60 seconds')",
        conta.empty() ? nullptr : conta.c_str(), chave_email(e, email));
    if (!r[0][0].as<bool>()) return true;
    erro_auth(res, 429, "over_email_send_rate_limit",
              "For security purposes, you can only request this after 60 seconds.");
    return false;
}

// A request for an address without an account: only its time is kept, for the rate above.
void registrar_envio(Estado& e, pqxx::work& w, const std::string& email) {
    std::string chave = chave_email(e, email);
    w.exec_params("DELETE FROM envios WHERE chave = $1 AND criado < now() - interval '1 hour'",
                  chave);
    w.exec_params("INSERT INTO envios(chave) VALUES ($1)", chave);
}

// Issues a code of the kind and mails it (the caller checked the rate). A sign-up's code keeps
// the sign-up's password hash: the code confirms the account with that password and no other.
void emitir_codigo(Estado& e, pqxx::work& w, const std::string& conta, const std::string& email,
                   const std::string& tipo, const std::string* senha_hash = nullptr) {
    uint32_t n;
    do {
        std::string b = cripto::aleatorio(4);
        n = (uint32_t(uint8_t(b[0])) << 24 | uint32_t(uint8_t(b[1])) << 16 |
             uint32_t(uint8_t(b[2])) << 8 | uint32_t(uint8_t(b[3])));
    } while (n >= 4294000000u);  // keeps n % 1000000 uniform
    std::string codigo = std::to_string(n % 1000000);
    codigo = std::string(6 - codigo.size(), '0') + codigo;
    // A new code replaces the earlier ones, except sign-ups waiting with their own passwords:
    // a later sign-up (perhaps someone else's) must not take the place of an earlier one.
    w.exec_params(
        "UPDATE codigos SET usado = true WHERE conta = $1 AND NOT usado AND senha_hash IS NULL",
        conta);
    const bool outro_cadastro =
        senha_hash &&
        !w.exec_params(
              "SELECT 1 FROM codigos WHERE conta = $1 AND NOT usado AND expira > now() AND "
              "senha_hash IS NOT NULL",
              conta)
             .empty();
    // The new code joins the wrong guesses already spent on the live ones (see verificar).
    w.exec_params(
        "INSERT INTO codigos(conta, tipo, hash, expira, senha_hash, tentativas) "
        "VALUES ($1, $2, $3, now() + interval '10 minutes', $4, (SELECT coalesce(max(tentativas), "
        "0) FROM codigos WHERE conta = $1 AND NOT usado AND expira > now()))",
        conta, tipo, hash_codigo(e, conta, codigo), senha_hash ? senha_hash->c_str() : nullptr);
    bool recuperar = tipo == "recovery";
    std::string aviso = outro_cadastro
                            ? "\nHá outro pedido de cadastro com este e-mail esperando "
                              "confirmação: use só o código do pedido que você mesmo fez."
                            : "";
    enviar_correio(
        e, w, email, recuperar ? "Velmora: recuperar a senha" : "Velmora: seu código de acesso",
        (recuperar ? "Use este código para entrar e trocar a senha: " : "Seu código do Velmora: ") +
            codigo + "\nEle vale por 10 minutos. Se não foi você, ignore esta mensagem." + aviso);
}

// Sign-up is closed unless open or the address was invited (an invitation once used still lets
// the same address sign up again, so an owner who lost the first code is not shut out). With
// `consumir` the invitation is marked used.
bool cadastro_permitido(pqxx::work& w, const std::string& email, bool consumir) {
    auto r = w.exec("SELECT valor FROM config WHERE chave = 'cadastro'");
    if (r.empty() || r[0][0].as<std::string>() != "convite") return true;
    if (consumir)
        w.exec_params("UPDATE convites SET usado = coalesce(usado, now()) WHERE email = $1", email);
    return !w.exec_params("SELECT 1 FROM convites WHERE email = $1", email).empty();
}

void so_convite(Resposta& res) {
    erro_auth(res, 500, "unexpected_failure", "Database error saving new user");
}

std::string iso(std::int64_t t) {
    std::time_t tt = std::time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return b;
}

// The answer of a sign-up: the same fields whether the account is new, waits for its code, or
// exists already (then with a stand-in id derived from the address, stable like a real one).
std::string usuario_cadastro(Estado& e, const std::string& id, const std::string& email) {
    return "{\"id\":" + json::texto(id) +
           ",\"aud\":\"authenticated\",\"role\":\"authenticated\",\"email\":" + json::texto(email) +
           ",\"email_confirmed_at\":null,\"created_at\":" + json::texto(iso(e.agora())) +
           ",\"last_sign_in_at\":null,\"factors\":[]}";
}

std::string id_ficticio(const Estado& e, const std::string& email) {
    std::string b = cripto::hmac_sha256(e.chave_codigos, "cadastro|" + email).substr(0, 16);
    b[6] = char((b[6] & 0x0F) | 0x40);
    b[8] = char((b[8] & 0x3F) | 0x80);
    std::string h = cripto::hex(b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20);
}

Chamador nova_sessao(Estado& e, pqxx::work& w, const std::string& conta, const std::string& email) {
    Chamador c{conta, novo_uuid(), email, 1};
    w.exec_params("INSERT INTO sessoes(id, conta, criado) VALUES ($1, $2, to_timestamp($3))",
                  c.sessao, conta, e.agora());
    w.exec_params("UPDATE contas SET ultimo_login = now() WHERE id = $1", conta);
    return c;
}

// The body's "email", normalised; false, with the refusal answered, when it is no valid address.
bool email_do_corpo(const json::Valor& b, std::string& email, Resposta& res) {
    email = normalizar_email(b.texto("email").value_or(""));
    if (!email_valido(email)) {
        erro_auth(res, 400, "validation_failed",
                  "Unable to validate email address: invalid format");
        return false;
    }
    return true;
}

bool email_e_senha(const json::Valor& b, std::string& email, std::string& senha,
                   Resposta& res) {
    senha = b.texto("password").value_or("");
    return email_do_corpo(b, email, res);
}

void cadastrar(Estado& e, const Pedido& req, Resposta& res) {
    if (!apikey_ok(e, req, res)) return;
    auto b = corpo_objeto(req, res, true);
    if (!b) return;
    std::string email, senha;
    if (!email_e_senha(*b, email, senha, res)) return;
    if (!senha_forte(senha)) return senha_fraca(res);
    if (!envio_do_endereco(e, req, res)) return;
    // Hashed before a connection is taken: the key derivation is the slow part.
    std::string hash = senha_hash(e, req, senha);
    transacao(e, res, [&](pqxx::work& w) {
        auto r =
            w.exec_params("SELECT id, confirmado FROM contas WHERE email = $1 FOR UPDATE", email);
        if (!cadastro_permitido(w, email, false)) return so_convite(res);
        std::string conta = r.empty() ? "" : r[0][0].as<std::string>();
        if (!envio_liberado(e, w, conta, email, res)) return;
        if (!r.empty() && r[0][1].as<bool>()) {
            // Taken: the owner hears of it; the caller sees an ordinary sign-up.
            w.exec_params(
                "INSERT INTO codigos(conta, tipo, hash, expira, usado) "
                "VALUES ($1, 'aviso', '', now(), true)",
                conta);
            enviar_correio(e, w, email, "Velmora: pedido de cadastro",
                           "Alguém pediu para criar uma conta no Velmora com este e-mail, mas já "
                           "existe uma conta com ele. Se foi você, entre com sua senha ou use "
                           "\"Esqueci a senha\". Se não foi, ignore esta mensagem.");
            w.commit();
            return responder(res, 200, usuario_cadastro(e, id_ficticio(e, email), email));
        }
        if (r.empty()) {
            cadastro_permitido(w, email, true);
            conta = novo_uuid();
            auto ins = w.exec_params(
                "INSERT INTO contas(id, email) VALUES ($1, $2) "
                "ON CONFLICT (email) DO NOTHING RETURNING id",
                conta, email);
            if (ins.empty())  // the same address signed up at this very moment
                return erro_auth(
                    res, 429, "over_email_send_rate_limit",
                    "For security purposes, you can only request this after 60 seconds.");
        }
        // The password waits with the code; the account gets it only when that code confirms it.
        emitir_codigo(e, w, conta, email, "signup", &hash);
        w.commit();
        responder(res, 200, usuario_cadastro(e, conta, email));
    });
}

void pedir_codigo(Estado& e, const Pedido& req, Resposta& res) {
    if (!apikey_ok(e, req, res)) return;
    auto b = corpo_objeto(req, res, true);
    if (!b) return;
    std::string email;
    if (!email_do_corpo(*b, email, res)) return;
    const json::Valor* criar = b->campo("create_user");
    bool pode_criar = criar && criar->tipo == json::Tipo::booleano && criar->logico;
    if (!envio_do_endereco(e, req, res)) return;
    // A request that must not create an account is counted as a probe until it finds one.
    const std::int64_t t = e.agora();
    const std::string sondas = "sonda:" + e.contagem.origem(req.grupo, t, kJanela);
    if (!pode_criar &&
        !e.contagem.reservar({{sondas, kSondagensEndereco}}, t, kJanela, nullptr, rede_de(req)))
        return muitas_tentativas(res);
    bool sonda = !pode_criar;
    transacao(e, res, [&](pqxx::work& w) {
        auto r = w.exec_params("SELECT id FROM contas WHERE email = $1 FOR UPDATE", email);
        if (!r.empty() && sonda) {
            e.contagem.soltar(sondas, t, kJanela);
            sonda = false;
        }
        if (r.empty() && !pode_criar)
            return erro_auth(res, 422, "otp_disabled", "No account for this e-mail address");
        if (r.empty() && !cadastro_permitido(w, email, false)) return so_convite(res);
        std::string conta = r.empty() ? "" : r[0][0].as<std::string>(), tipo = "email";
        if (!envio_liberado(e, w, conta, email, res)) return;
        if (r.empty()) {
            cadastro_permitido(w, email, true);
            conta = novo_uuid();
            auto ins = w.exec_params(
                "INSERT INTO contas(id, email) VALUES ($1, $2) "
                "ON CONFLICT (email) DO NOTHING RETURNING id",
                conta, email);
            if (ins.empty()) return erro_auth(res, 409, "conflict", "try again");
            tipo = "signup";
        }
        emitir_codigo(e, w, conta, email, tipo);
        w.commit();
        responder(res, 200, "{}");
    });
}

void recuperar(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto b = corpo_objeto(req, res, true);
        if (!b) return;
        std::string email;
        if (!email_do_corpo(*b, email, res)) return;
        auto r =
            w.exec_params("SELECT id, desativado FROM contas WHERE email = $1 FOR UPDATE", email);
        std::string conta = r.empty() ? "" : r[0][0].as<std::string>();
        if (!envio_liberado(e, w, conta, email, res)) return;
        if (!r.empty() && !r[0][1].as<bool>())
            emitir_codigo(e, w, conta, email, "recovery");
        else
            registrar_envio(e, w, email);
        w.commit();
        responder(res, 200, "{}");
    });
}

void verificar(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto b = corpo_objeto(req, res, true);
        if (!b) return;
        std::string email = normalizar_email(b->texto("email").value_or(""));
        std::string tipo = b->texto("type").value_or("email");
        std::string codigo = b->texto("token").value_or("");
        auto r = w.exec_params(
            "SELECT id, desativado, confirmado FROM contas WHERE email = $1 FOR UPDATE", email);
        if (r.empty() || r[0][1].as<bool>()) return codigo_errado(res);
        std::string conta = r[0][0].as<std::string>();
        const bool confirmado = r[0][2].as<bool>();
        const char* tipos = tipo == "recovery" ? "{recovery}" : "{signup,email}";
        // Several sign-ups may wait at once (one a minute, each code living ten minutes), and a
        // guess checked against each of them would be as many chances. So the live codes of an
        // address share one allowance of kTentativasCodigo comparisons with wrong guesses (a new
        // code starts with what the live ones spent): a guess is checked against the oldest live
        // codes, as many as the allowance has left, and a wrong one spends that many from every
        // live code. Whether one sign-up waits or ten, the codes an attacker's guesses meet, and
        // so their chance, are the same; the owner's earlier sign-up stays in front of later ones.
        auto c = w.exec_params(
            "WITH vivos AS (SELECT id, hash, senha_hash, tipo, criado, tentativas FROM codigos "
            "WHERE conta = $1 AND NOT usado AND expira > now()) "
            "SELECT id, hash, senha_hash FROM vivos WHERE tipo = ANY($2::text[]) "
            "ORDER BY criado, id LIMIT greatest(0, $3 - (SELECT coalesce(max(tentativas), 0) "
            "FROM vivos))",
            conta, tipos, kTentativasCodigo);
        if (c.empty()) return codigo_errado(res);
        const std::string esperado = hash_codigo(e, conta, codigo);
        int achado = -1;
        for (int i = 0; i < int(c.size()); ++i)
            if (cripto::iguais(c[i][1].as<std::string>(), esperado) && achado < 0) achado = i;
        if (achado < 0) {
            w.exec_params(
                "UPDATE codigos SET tentativas = tentativas + $2, usado = (tentativas + $2 >= $3) "
                "WHERE conta = $1 AND NOT usado AND expira > now()",
                conta, int(c.size()), kTentativasCodigo);
            w.commit();
            return codigo_errado(res);
        }
        if (confirmado) {
            w.exec_params("UPDATE codigos SET usado = true WHERE id = $1", c[achado][0].as<long>());
        } else {
            // The code confirms the account with the password it was sent for, and with none when
            // it is a sign-in or recovery code: a password someone typed without reaching the
            // mailbox never survives. Every other pending code goes, with its password.
            const auto& senha = c[achado][2];
            w.exec_params("UPDATE contas SET confirmado = true, senha_hash = $2 WHERE id = $1",
                          conta, senha.is_null() ? nullptr : senha.c_str());
            w.exec_params("UPDATE codigos SET usado = true WHERE conta = $1 AND NOT usado", conta);
        }
        Chamador s = nova_sessao(e, w, conta, email);
        std::string corpo = sessao_json(e, w, s);
        w.commit();
        responder(res, 200, corpo);
    });
}

// A fixed hash so that an unknown address costs the same KDF time as a wrong password.
const std::string& hash_ficticio(int iteracoes) {
    static const std::string h = cripto::senha_hash("velmora-nada", iteracoes);
    return h;
}

void entrar_senha(Estado& e, const Pedido& req, Resposta& res) {
    auto b = corpo_objeto(req, res, true);
    if (!b) return;
    std::string email = normalizar_email(b->texto("email").value_or(""));
    std::string senha = b->texto("password").value_or("");
    const std::int64_t t = e.agora();
    const std::string origem = e.contagem.origem(req.grupo, t, kJanela);
    const std::string par = "falha:" + email + "|" + origem, daqui = "falha-de:" + origem,
                      checagens = "senha-de:" + origem;
    // Every check costs a slow key derivation, whether the password turns out right or not: the
    // checks of one client address are limited as such, besides its failures.
    if (!e.contagem.reservar({{par, kFalhasContaEndereco},
                              {daqui, kFalhasEndereco},
                              {checagens, e.cfg.limites.senhas_por_endereco}},
                             t, kJanela, nullptr, rede_de(req))) {
        return muitas_tentativas(res);
    }
    bool devagar = false;
    auto credenciais = [&] {
        erro_auth(res, 400, "invalid_credentials", "Invalid login credentials");
    };
    // Whatever the answer, it is held while the address is under a spread attack.
    struct Segurar {
        Estado& e;
        Resposta& res;
        const bool& devagar;
        ~Segurar() {
            if (devagar) res.liberar_em_ms = e.agora_ms() + kEsperaConta_ms;
        }
    } segurar{e, res, devagar};
    std::string conta;
    std::optional<std::string> hash;
    bool confirmado = false, desativado = false;
    transacao(e, res, [&](pqxx::work& w) {
        // The checks of the address from everywhere, counted in the database: any client may
        // add to them, so no table in memory bounded per network could hold them all.
        devagar = w.exec_params(
                       "INSERT INTO contagem_contas(chave, n, inicio) VALUES ($1, 1, $2) "
                       "ON CONFLICT (chave) DO UPDATE SET n = CASE WHEN contagem_contas.inicio "
                       "+ $3 <= $2 THEN 1 ELSE contagem_contas.n + 1 END, inicio = CASE WHEN "
                       "contagem_contas.inicio + $3 <= $2 THEN $2 ELSE contagem_contas.inicio "
                       "END RETURNING n",
                       cripto::hex(cripto::hmac_sha256(e.chave_codigos, "senhas|" + email)), t,
                       kJanela)[0][0]
                      .as<int>() > kFalhasConta;
        // An account not yet confirmed has no password of its own: a right password is the one
        // of its newest pending sign-up, and only tells the caller to confirm the address.
        auto r = w.exec_params(
            "SELECT id, CASE WHEN c.confirmado THEN c.senha_hash ELSE (SELECT k.senha_hash "
            "FROM codigos k WHERE k.conta = c.id AND k.senha_hash IS NOT NULL AND NOT k.usado "
            "AND k.expira > now() ORDER BY k.criado DESC LIMIT 1) END, confirmado, desativado "
            "FROM contas c WHERE email = $1",
            email);
        w.commit();
        if (r.empty()) return;
        conta = r[0][0].as<std::string>();
        if (!r[0][1].is_null()) hash = r[0][1].as<std::string>();
        confirmado = r[0][2].as<bool>();
        desativado = r[0][3].as<bool>();
    });
    // No connection is held while the password is checked.
    bool certa = senha_confere(e, req, senha, hash ? *hash : hash_ficticio(e.cfg.iteracoes));
    if (!hash || !certa) return credenciais();  // the reservations stay as failures
    // A right password is no failure of this place, but it was a check: of the address (kept
    // above) and of the account, whose count from everywhere keeps slowing its answers however
    // the passwords turn out.
    e.contagem.zerar(par);
    e.contagem.soltar(daqui, t, kJanela);
    if (!confirmado) return erro_auth(res, 400, "email_not_confirmed", "Email not confirmed");
    if (desativado) return erro_auth(res, 403, "user_banned", "esta conta está desativada");
    transacao(e, res, [&](pqxx::work& w) {
        // The account may have changed while the password was being checked.
        auto r = w.exec_params("SELECT senha_hash, desativado FROM contas WHERE id = $1 FOR UPDATE",
                               conta);
        if (r.empty() || r[0][0].is_null() || r[0][0].as<std::string>() != *hash)
            return credenciais();
        if (r[0][1].as<bool>())
            return erro_auth(res, 403, "user_banned", "esta conta está desativada");
        Chamador s = nova_sessao(e, w, conta, email);
        std::string corpo = sessao_json(e, w, s);
        w.commit();
        responder(res, 200, corpo);
    });
}

// The sign-in object of a session with a given refresh token and a fresh access token, which
// never outlives the session.
std::string login_json(Estado& e, pqxx::work& w, const Chamador& c, const std::string& renovacao) {
    const std::int64_t t = e.agora();
    auto s = w.exec_params("SELECT extract(epoch FROM criado)::bigint FROM sessoes WHERE id = $1",
                           c.sessao);
    std::int64_t expira = t + e.cfg.vida_acesso;
    if (!s.empty()) expira = std::min(expira, s[0][0].as<std::int64_t>() + e.cfg.vida_sessao);
    return "{\"access_token\":" + json::texto(emitir_acesso(e, c, expira)) +
           ",\"token_type\":\"bearer\",\"expires_in\":" + std::to_string(expira - t) +
           ",\"expires_at\":" + std::to_string(expira) +
           ",\"refresh_token\":" + json::texto(renovacao) +
           ",\"user\":" + usuario_json(w, c.conta) + "}";
}

void sessao_vencida(Resposta& res) {
    erro_auth(res, 400, "session_expired", "Session expired");
}

void renovar(Estado& e, pqxx::work& w, const Pedido& req, Resposta& res) {
    auto b = corpo_objeto(req, res, true);
    if (!b) return;
    std::string token = b->texto("refresh_token").value_or("");
    const std::int64_t t = e.agora();
    auto r = w.exec_params(
        "SELECT s.id, s.conta, s.aal, s.encerrada, c.desativado, c.email, "
        "r.usado_em IS NOT NULL, r.usado_em > to_timestamp($2), r.criado <= to_timestamp($3), "
        "s.criado <= to_timestamp($4) "
        "FROM renovacoes r JOIN sessoes s ON s.id = r.sessao JOIN contas c ON c.id = s.conta "
        "WHERE r.hash = $1 FOR UPDATE OF r, s",
        cripto::sha256_hex(token), t - e.cfg.graca_renovacao, t - e.cfg.vida_renovacao,
        t - e.cfg.vida_sessao);
    if (r.empty())
        return erro_auth(res, 400, "refresh_token_not_found",
                         "Invalid Refresh Token: Refresh Token Not Found");
    std::string sessao = r[0][0].as<std::string>();
    if (r[0][3].as<bool>()) return erro_auth(res, 400, "session_not_found", "Session not found");
    if (r[0][4].as<bool>()) return erro_auth(res, 400, "user_banned", "User is banned");
    auto encerrar = [&] {
        w.exec_params("UPDATE sessoes SET encerrada = true WHERE id = $1", sessao);
        w.commit();
    };
    if (r[0][9].as<bool>()) {
        encerrar();
        return sessao_vencida(res);
    }
    Chamador c{r[0][1].as<std::string>(), sessao, r[0][5].as<std::string>(), r[0][2].as<int>()};
    if (r[0][6].as<bool>()) {
        if (!r[0][7].as<bool>()) {
            // A token replaced long ago came back: someone else may hold it; end the session.
            encerrar();
            return erro_auth(res, 400, "refresh_token_already_used",
                             "Invalid Refresh Token: Already Used");
        }
        // Within the grace: a client that renewed twice gets the session's current token.
        auto atual = w.exec_params(
            "SELECT segredo FROM renovacoes WHERE sessao = $1 AND usado_em IS NULL AND "
            "segredo IS NOT NULL ORDER BY criado DESC LIMIT 1",
            sessao);
        auto claro = atual.empty()
                         ? std::nullopt
                         : cripto::decifrar(e.chave_segredos, atual[0][0].as<std::string>());
        if (!claro)
            return erro_auth(res, 400, "refresh_token_already_used",
                             "Invalid Refresh Token: Already Used");
        std::string corpo = login_json(e, w, c, *claro);
        w.commit();
        return responder(res, 200, corpo);
    }
    if (r[0][8].as<bool>()) {  // unused for longer than a refresh token lives
        encerrar();
        return sessao_vencida(res);
    }
    auto feitas = w.exec_params(
        "SELECT count(*) FROM renovacoes WHERE sessao = $1 AND criado > to_timestamp($2)", sessao,
        t - kJanela);
    if (feitas[0][0].as<int>() >= kRenovacoesSessao)
        return erro_auth(res, 429, "over_request_rate_limit",
                         "renovações demais desta sessão: espere alguns minutos");
    std::string corpo = sessao_json(e, w, c);
    w.commit();
    responder(res, 200, corpo);
}

void sair(Estado& e, const Pedido& req, Resposta& res) {
    std::string escopo = req.has_param("scope") ? req.get_param_value("scope") : "global";
    const char* quais = escopo == "global"   ? "conta = $1::uuid AND $2::uuid IS NOT NULL"
                        : escopo == "local"  ? "conta = $1::uuid AND id = $2::uuid"
                        : escopo == "others" ? "conta = $1::uuid AND id <> $2::uuid"
                                             : nullptr;
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        if (!quais)
            return erro_auth(res, 400, "validation_failed",
                             "scope must be global, local or others");
        w.exec_params(std::string("UPDATE sessoes SET encerrada = true WHERE ") + quais, c->conta,
                      c->sessao);
        w.commit();
        res.status = 204;
    });
}

void mudar_usuario(Estado& e, const Pedido& req, Resposta& res) {
    auto b = corpo_objeto(req, res, true);
    if (!b) return;
    auto senha = b->texto("password");
    std::optional<std::string> hash;
    if (senha) {
        if (!senha_forte(*senha)) return senha_fraca(res);
        hash = senha_hash(e, req, *senha);  // before a connection is taken
    }
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        if (hash) {
            w.exec_params("SELECT 1 FROM contas WHERE id = $1 FOR UPDATE", c->conta);
            // With a verified factor a password alone (perhaps a stolen one) must not replace
            // the password.
            if (c->aal < 2 && tem_verificado(w, c->conta))
                return erro_auth(res, 403, "insufficient_aal",
                                 "confirme a segunda etapa de login antes de trocar a senha");
            w.exec_params("UPDATE contas SET senha_hash = $2, confirmado = true WHERE id = $1",
                          c->conta, *hash);
            // Whoever held the old password is signed out everywhere else.
            w.exec_params(
                "UPDATE sessoes SET encerrada = true WHERE conta = $1 AND id <> $2 AND "
                "NOT encerrada",
                c->conta, c->sessao);
        }
        std::string u = usuario_json(w, c->conta);
        w.commit();
        responder(res, 200, u);
    });
}

}  // namespace

std::string normalizar_email(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = s.find_first_not_of(" \t");
    s = i == std::string::npos ? "" : s.substr(i);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool email_valido(const std::string& s) {
    if (s.size() < 3 || s.size() > 254) return false;
    size_t arroba = s.find('@');
    if (arroba == std::string::npos || arroba == 0 || s.find('@', arroba + 1) != std::string::npos)
        return false;
    std::string dominio = s.substr(arroba + 1);
    if (dominio.size() < 3 || dominio.find('.') == std::string::npos || dominio.front() == '.' ||
        dominio.back() == '.')
        return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') return false;
    return true;
}

std::string usuario_json(pqxx::work& w, const std::string& conta) {
    auto r = w.exec_params(
        "SELECT json_build_object('id', c.id, 'aud', 'authenticated', 'role', 'authenticated', "
        "'email', c.email, 'email_confirmed_at', CASE WHEN c.confirmado THEN iso(c.criado) END, "
        "'created_at', iso(c.criado), 'last_sign_in_at', iso(c.ultimo_login), "
        "'factors', coalesce((SELECT json_agg(json_build_object('id', f.id, 'friendly_name', "
        "f.nome, 'factor_type', 'totp', 'status', f.status, 'created_at', iso(f.criado)) "
        "ORDER BY f.criado, f.id) FROM fatores f WHERE f.conta = c.id), '[]'::json))::text "
        "FROM contas c WHERE c.id = $1",
        conta);
    return r.empty() ? "{}" : r[0][0].as<std::string>();
}

std::string sessao_json(Estado& e, pqxx::work& w, const Chamador& c) {
    std::string renovacao = cripto::base64url(cripto::aleatorio(32));
    const std::int64_t t = e.agora();
    // Earlier tokens of the session are replaced from now on.
    w.exec_params(
        "UPDATE renovacoes SET usado_em = to_timestamp($2), segredo = NULL "
        "WHERE sessao = $1 AND usado_em IS NULL",
        c.sessao, t);
    w.exec_params(
        "INSERT INTO renovacoes(hash, sessao, criado, segredo) "
        "VALUES ($1, $2, to_timestamp($3), $4)",
        cripto::sha256_hex(renovacao), c.sessao, t, cripto::cifrar(e.chave_segredos, renovacao));
    return login_json(e, w, c, renovacao);
}

void rotas_auth(Estado& e) {
    rota(e, "POST", "/auth/v1/signup", Corpo::anonimo, 1,
         [&e](const Pedido& req, Resposta& res) { cadastrar(e, req, res); });
    rota(e, "POST", "/auth/v1/otp", Corpo::anonimo, 1,
         [&e](const Pedido& req, Resposta& res) { pedir_codigo(e, req, res); });
    rota(e, "POST", "/auth/v1/recover", Corpo::anonimo, 1,
         [&e](const Pedido& req, Resposta& res) { recuperar(e, req, res); });
    rota(e, "POST", "/auth/v1/verify", Corpo::anonimo, 1,
         [&e](const Pedido& req, Resposta& res) { verificar(e, req, res); });
    rota(e, "POST", "/auth/v1/token", Corpo::anonimo, 1, [&e](const Pedido& req, Resposta& res) {
        if (!apikey_ok(e, req, res)) return;
        std::string g = req.get_param_value("grant_type");
        if (g == "password") return entrar_senha(e, req, res);
        if (g == "refresh_token")
            return transacao(e, res, [&](pqxx::work& w) { renovar(e, w, req, res); });
        erro_auth(res, 400, "validation_failed", "unsupported grant_type");
    });
    rota(e, "POST", "/auth/v1/logout", Corpo::nenhum, 2,
         [&e](const Pedido& req, Resposta& res) { sair(e, req, res); });
    rota(e, "GET", "/auth/v1/user", Corpo::nenhum, 2, [&e](const Pedido& req, Resposta& res) {
        com_banco(e, req, res, [&](pqxx::work& w) {
            auto c = autenticar(e, w, req, res);
            if (!c) return;
            responder(res, 200, usuario_json(w, c->conta));
        });
    });
    rota(e, "PUT", "/auth/v1/user", Corpo::json, 2,
         [&e](const Pedido& req, Resposta& res) { mudar_usuario(e, req, res); });
}

}  // namespace velmora::servidor
