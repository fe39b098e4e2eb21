// Authentication routes ("/auth/v1/"): sign-up with an e-mailed confirmation code, code request
// and verification, password recovery and change, password and refresh-token sign-in, sign-out
// and the user record. Errors use the authentication form {"code","error_code","msg"} with the
// machine codes the application classifies (invalid_credentials, email_not_confirmed,
// user_already_exists, weak_password, validation_failed, otp_expired, over_*_rate_limit,
// refresh_token_*). Codes are six digits, live ten minutes, allow five attempts and are stored
// as keyed digests; failed password sign-ins are limited per account.
#include "cripto.hpp"
#include "interno.hpp"

namespace velmora::servidor {

namespace {

constexpr int kFalhasMax = 10;  // failed sign-ins in the window before 429
constexpr int kTentativasCodigo = 5;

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

void senha_fraca(httplib::Response& res) {
    erro_auth(res, 422, "weak_password",
              "Password should be at least 8 characters and contain letters and digits");
}

void codigo_errado(httplib::Response& res) {
    erro_auth(res, 403, "otp_expired", "Token has expired or is invalid");
}

std::string hash_codigo(Estado& e, const std::string& conta, const std::string& codigo) {
    return cripto::hex(cripto::hmac_sha256(e.chave_codigos, conta + "|" + codigo));
}

// Issues a code of the kind and mails it; false (with a 429 written) when the account asked for
// one less than a minute ago.
bool mandar_codigo(Estado& e, pqxx::work& w, const std::string& conta, const std::string& email,
                   const std::string& tipo, httplib::Response& res) {
    auto r = w.exec_params(
        "SELECT count(*) FROM codigos WHERE conta = $1 AND "
        "criado > now() - interval '60 seconds'",
        conta);
    if (r[0][0].as<long>() > 0) {
        erro_auth(res, 429, "over_email_send_rate_limit",
                  "For security purposes, you can only request this after 60 seconds.");
        return false;
    }
    uint32_t n;
    do {
        std::string b = cripto::aleatorio(4);
        n = (uint32_t(uint8_t(b[0])) << 24 | uint32_t(uint8_t(b[1])) << 16 |
             uint32_t(uint8_t(b[2])) << 8 | uint32_t(uint8_t(b[3])));
    } while (n >= 4294000000u);  // keeps n % 1000000 uniform
    std::string codigo = std::to_string(n % 1000000);
    codigo = std::string(6 - codigo.size(), '0') + codigo;
    w.exec_params("UPDATE codigos SET usado = true WHERE conta = $1 AND NOT usado", conta);
    w.exec_params(
        "INSERT INTO codigos(conta, tipo, hash, expira) "
        "VALUES ($1, $2, $3, now() + interval '10 minutes')",
        conta, tipo, hash_codigo(e, conta, codigo));
    bool recuperar = tipo == "recovery";
    enviar_correio(
        e, w, email, recuperar ? "Velmora: recuperar a senha" : "Velmora: seu código de acesso",
        (recuperar ? "Use este código para entrar e trocar a senha: " : "Seu código do Velmora: ") +
            codigo + "\nEle vale por 10 minutos. Se não foi você, ignore esta mensagem.");
    return true;
}

// Sign-up is closed unless open or the address was invited; marks the invitation used.
bool cadastro_permitido(pqxx::work& w, const std::string& email) {
    auto r = w.exec("SELECT valor FROM config WHERE chave = 'cadastro'");
    if (r.empty() || r[0][0].as<std::string>() != "convite") return true;
    auto c = w.exec_params(
        "UPDATE convites SET usado = now() WHERE email = $1 AND usado IS NULL RETURNING 1", email);
    return !c.empty();
}

void so_convite(httplib::Response& res) {
    erro_auth(res, 500, "unexpected_failure", "Database error saving new user");
}

Chamador nova_sessao(pqxx::work& w, const std::string& conta, const std::string& email) {
    Chamador c{conta, novo_uuid(), email, 1};
    w.exec_params("INSERT INTO sessoes(id, conta) VALUES ($1, $2)", c.sessao, conta);
    w.exec_params("UPDATE contas SET ultimo_login = now(), falhas = 0 WHERE id = $1", conta);
    return c;
}

void cadastrar(Estado& e, const httplib::Request& req, httplib::Response& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto b = corpo_objeto(req, res, true);
        if (!b) return;
        std::string email = normalizar_email(b->texto("email").value_or(""));
        std::string senha = b->texto("password").value_or("");
        if (!email_valido(email))
            return erro_auth(res, 400, "validation_failed",
                             "Unable to validate email address: invalid format");
        if (!senha_forte(senha)) return senha_fraca(res);
        auto r =
            w.exec_params("SELECT id, confirmado FROM contas WHERE email = $1 FOR UPDATE", email);
        std::string conta;
        if (!r.empty()) {
            if (r[0][1].as<bool>())
                return erro_auth(res, 422, "user_already_exists", "User already registered");
            conta = r[0][0].as<std::string>();
        } else {
            if (!cadastro_permitido(w, email)) return so_convite(res);
            conta = novo_uuid();
            auto ins = w.exec_params(
                "INSERT INTO contas(id, email) VALUES ($1, $2) "
                "ON CONFLICT (email) DO NOTHING RETURNING id",
                conta, email);
            if (ins.empty())
                return erro_auth(res, 422, "user_already_exists", "User already registered");
        }
        w.exec_params("UPDATE contas SET senha_hash = $2 WHERE id = $1", conta,
                      cripto::senha_hash(senha, e.cfg.iteracoes));
        if (!mandar_codigo(e, w, conta, email, "signup", res)) return;
        std::string u = usuario_json(w, conta);
        w.commit();
        responder(res, 200, u);
    });
}

void pedir_codigo(Estado& e, const httplib::Request& req, httplib::Response& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto b = corpo_objeto(req, res, true);
        if (!b) return;
        std::string email = normalizar_email(b->texto("email").value_or(""));
        const json::Valor* criar = b->campo("create_user");
        bool pode_criar = criar && criar->tipo == json::Tipo::booleano && criar->logico;
        if (!email_valido(email))
            return erro_auth(res, 400, "validation_failed",
                             "Unable to validate email address: invalid format");
        auto r =
            w.exec_params("SELECT id, confirmado FROM contas WHERE email = $1 FOR UPDATE", email);
        std::string conta, tipo = "email";
        if (!r.empty()) {
            conta = r[0][0].as<std::string>();
        } else {
            if (!pode_criar)
                return erro_auth(res, 422, "otp_disabled", "No account for this e-mail address");
            if (!cadastro_permitido(w, email)) return so_convite(res);
            conta = novo_uuid();
            auto ins = w.exec_params(
                "INSERT INTO contas(id, email) VALUES ($1, $2) "
                "ON CONFLICT (email) DO NOTHING RETURNING id",
                conta, email);
            if (ins.empty()) return erro_auth(res, 409, "conflict", "try again");
            tipo = "signup";
        }
        if (!mandar_codigo(e, w, conta, email, tipo, res)) return;
        w.commit();
        responder(res, 200, "{}");
    });
}

void recuperar(Estado& e, const httplib::Request& req, httplib::Response& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto b = corpo_objeto(req, res, true);
        if (!b) return;
        std::string email = normalizar_email(b->texto("email").value_or(""));
        if (!email_valido(email))
            return erro_auth(res, 400, "validation_failed",
                             "Unable to validate email address: invalid format");
        // The answer is the same whether or not the address has an account.
        auto r = w.exec_params(
            "SELECT id FROM contas WHERE email = $1 AND NOT desativado "
            "FOR UPDATE",
            email);
        if (!r.empty() && !mandar_codigo(e, w, r[0][0].as<std::string>(), email, "recovery", res))
            return;
        w.commit();
        responder(res, 200, "{}");
    });
}

void verificar(Estado& e, const httplib::Request& req, httplib::Response& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto b = corpo_objeto(req, res, true);
        if (!b) return;
        std::string email = normalizar_email(b->texto("email").value_or(""));
        std::string tipo = b->texto("type").value_or("email");
        std::string codigo = b->texto("token").value_or("");
        auto r =
            w.exec_params("SELECT id, desativado FROM contas WHERE email = $1 FOR UPDATE", email);
        if (r.empty() || r[0][1].as<bool>()) return codigo_errado(res);
        std::string conta = r[0][0].as<std::string>();
        const char* tipos = tipo == "recovery" ? "{recovery}" : "{signup,email}";
        auto c = w.exec_params(
            "SELECT id, hash, tentativas, tipo FROM codigos WHERE conta = $1 AND NOT usado AND "
            "expira > now() AND tipo = ANY($2::text[]) ORDER BY criado DESC LIMIT 1",
            conta, tipos);
        if (c.empty()) return codigo_errado(res);
        long id = c[0][0].as<long>();
        if (!cripto::iguais(c[0][1].as<std::string>(), hash_codigo(e, conta, codigo))) {
            w.exec_params(
                "UPDATE codigos SET tentativas = tentativas + 1, "
                "usado = (tentativas + 1 >= $2) WHERE id = $1",
                id, kTentativasCodigo);
            w.commit();
            return codigo_errado(res);
        }
        w.exec_params("UPDATE codigos SET usado = true WHERE id = $1", id);
        // A sign-in code confirming an account nobody confirmed yet drops the password that
        // came with the unconfirmed sign-up: whoever typed it never proved to own the address.
        if (c[0][3].as<std::string>() == "email")
            w.exec_params("UPDATE contas SET senha_hash = NULL WHERE id = $1 AND NOT confirmado",
                          conta);
        w.exec_params("UPDATE contas SET confirmado = true WHERE id = $1", conta);
        Chamador s = nova_sessao(w, conta, email);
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

void entrar_senha(Estado& e, pqxx::work& w, const httplib::Request& req, httplib::Response& res) {
    auto b = corpo_objeto(req, res, true);
    if (!b) return;
    std::string email = normalizar_email(b->texto("email").value_or(""));
    std::string senha = b->texto("password").value_or("");
    auto r = w.exec_params(
        "SELECT id, senha_hash, confirmado, desativado, "
        "falhas >= $2 AND falhas_desde > now() - interval '15 minutes' "
        "FROM contas WHERE email = $1 FOR UPDATE",
        email, kFalhasMax);
    auto credenciais = [&] {
        erro_auth(res, 400, "invalid_credentials", "Invalid login credentials");
    };
    if (r.empty() || r[0][1].is_null()) {
        cripto::senha_confere(senha, hash_ficticio(e.cfg.iteracoes));
        return credenciais();
    }
    std::string conta = r[0][0].as<std::string>();
    if (r[0][4].as<bool>())
        return erro_auth(res, 429, "over_request_rate_limit",
                         "Request rate limit reached: too many failed sign-ins");
    if (!cripto::senha_confere(senha, r[0][1].as<std::string>())) {
        w.exec_params(
            "UPDATE contas SET falhas = CASE WHEN falhas_desde > now() - "
            "interval '15 minutes' THEN falhas + 1 ELSE 1 END, falhas_desde = CASE "
            "WHEN falhas_desde > now() - interval '15 minutes' THEN falhas_desde "
            "ELSE now() END WHERE id = $1",
            conta);
        w.commit();
        return credenciais();
    }
    if (!r[0][2].as<bool>())
        return erro_auth(res, 400, "email_not_confirmed", "Email not confirmed");
    if (r[0][3].as<bool>()) return erro_auth(res, 403, "user_banned", "esta conta está desativada");
    Chamador s = nova_sessao(w, conta, email);
    std::string corpo = sessao_json(e, w, s);
    w.commit();
    responder(res, 200, corpo);
}

void renovar(Estado& e, pqxx::work& w, const httplib::Request& req, httplib::Response& res) {
    auto b = corpo_objeto(req, res, true);
    if (!b) return;
    std::string token = b->texto("refresh_token").value_or("");
    auto r = w.exec_params(
        "SELECT s.id, s.conta, s.aal, s.encerrada, c.desativado, c.email, r.usado_em IS NOT NULL, "
        "r.usado_em > now() - make_interval(secs => $2) "
        "FROM renovacoes r JOIN sessoes s ON s.id = r.sessao JOIN contas c ON c.id = s.conta "
        "WHERE r.hash = $1 FOR UPDATE OF r, s",
        cripto::sha256_hex(token), kGracaRenovacao);
    if (r.empty())
        return erro_auth(res, 400, "refresh_token_not_found",
                         "Invalid Refresh Token: Refresh Token Not Found");
    std::string sessao = r[0][0].as<std::string>();
    if (r[0][3].as<bool>()) return erro_auth(res, 400, "session_not_found", "Session not found");
    if (r[0][4].as<bool>()) return erro_auth(res, 400, "user_banned", "User is banned");
    if (r[0][6].as<bool>() && !r[0][7].as<bool>()) {
        // A token replaced long ago came back: someone else may hold it; end the session.
        w.exec_params("UPDATE sessoes SET encerrada = true WHERE id = $1", sessao);
        w.commit();
        return erro_auth(res, 400, "refresh_token_already_used",
                         "Invalid Refresh Token: Already Used");
    }
    w.exec_params("UPDATE renovacoes SET usado_em = coalesce(usado_em, now()) WHERE hash = $1",
                  cripto::sha256_hex(token));
    Chamador c{r[0][1].as<std::string>(), sessao, r[0][5].as<std::string>(), r[0][2].as<int>()};
    std::string corpo = sessao_json(e, w, c);
    w.commit();
    responder(res, 200, corpo);
}

}  // namespace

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
    w.exec_params("INSERT INTO renovacoes(hash, sessao) VALUES ($1, $2)",
                  cripto::sha256_hex(renovacao), c.sessao);
    std::int64_t expira = agora() + kVidaAcesso;
    return "{\"access_token\":" + json::texto(emitir_acesso(e, c, expira)) +
           ",\"token_type\":\"bearer\",\"expires_in\":" + std::to_string(kVidaAcesso) +
           ",\"expires_at\":" + std::to_string(expira) +
           ",\"refresh_token\":" + json::texto(renovacao) +
           ",\"user\":" + usuario_json(w, c.conta) + "}";
}

void rotas_auth(Estado& e) {
    auto& h = e.http;
    h.Post("/auth/v1/signup", [&e](const auto& req, auto& res) { cadastrar(e, req, res); });
    h.Post("/auth/v1/otp", [&e](const auto& req, auto& res) { pedir_codigo(e, req, res); });
    h.Post("/auth/v1/recover", [&e](const auto& req, auto& res) { recuperar(e, req, res); });
    h.Post("/auth/v1/verify", [&e](const auto& req, auto& res) { verificar(e, req, res); });
    h.Post("/auth/v1/token", [&e](const httplib::Request& req, httplib::Response& res) {
        com_banco(e, req, res, [&](pqxx::work& w) {
            std::string g = req.get_param_value("grant_type");
            if (g == "password") return entrar_senha(e, w, req, res);
            if (g == "refresh_token") return renovar(e, w, req, res);
            erro_auth(res, 400, "validation_failed", "unsupported grant_type");
        });
    });
    h.Post("/auth/v1/logout", [&e](const httplib::Request& req, httplib::Response& res) {
        com_banco(e, req, res, [&](pqxx::work& w) {
            auto c = autenticar(e, w, req, res);
            if (!c) return;
            w.exec_params("UPDATE sessoes SET encerrada = true WHERE id = $1", c->sessao);
            w.commit();
            res.status = 204;
        });
    });
    h.Get("/auth/v1/user", [&e](const httplib::Request& req, httplib::Response& res) {
        com_banco(e, req, res, [&](pqxx::work& w) {
            auto c = autenticar(e, w, req, res);
            if (!c) return;
            responder(res, 200, usuario_json(w, c->conta));
        });
    });
    h.Put("/auth/v1/user", [&e](const httplib::Request& req, httplib::Response& res) {
        com_banco(e, req, res, [&](pqxx::work& w) {
            auto c = autenticar(e, w, req, res);
            if (!c) return;
            auto b = corpo_objeto(req, res, true);
            if (!b) return;
            if (auto senha = b->texto("password")) {
                if (!senha_forte(*senha)) return senha_fraca(res);
                w.exec_params("UPDATE contas SET senha_hash = $2, confirmado = true WHERE id = $1",
                              c->conta, cripto::senha_hash(*senha, e.cfg.iteracoes));
            }
            std::string u = usuario_json(w, c->conta);
            w.commit();
            responder(res, 200, u);
        });
    });
}

}  // namespace velmora::servidor
