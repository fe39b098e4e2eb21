// Second factors ("/auth/v1/factors"): TOTP enrolment, challenge, verification and removal.
// Seeds are 20 random bytes, stored encrypted; a code is accepted for the current 30-second step
// or one step either side, never for a step at or before the last one accepted (no replay), and
// a challenge lives five minutes, allows five attempts and is answered only by the session that
// asked for it. A successful verification raises the session to the second level (aal2) and
// answers a fresh login. Enrolling another factor, or removing a verified one, needs a session
// that already passed the second factor, so a password alone can never add its own
// authenticator.
//
// Wrong codes add up across challenges: five on one factor, or ten over all factors of the
// account, within a quarter of an hour lock verification for a quarter of an hour (429), even
// for the right code; a success clears the counts. A session may ask for twenty challenges a
// quarter of an hour. So a stolen password gets a handful of guesses an hour at a million codes.
#include "cripto.hpp"
#include "interno.hpp"

namespace velmora::servidor {

namespace {

// Works on bytes, not characters, so a UTF-8 letter such as "é" becomes "%C3%A9" and an "@"
// becomes "%40". An e-mail address therefore cannot add a parameter to the otpauth URI.
std::string uri_componente(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += d[c >> 4];
            out += d[c & 15];
        }
    }
    return out;
}

// Also the span over which a session's challenges are counted.
constexpr std::int64_t kJanela = 900;  // seconds: failure window and lock
constexpr int kFalhasFator = 5;
// Catches guesses spread over several factors: four wrong codes on each of three factors lock none
// of them, but the tenth locks the account.
constexpr int kFalhasConta = 10;
constexpr int kDesafiosSessao = 20;

// One answer for a locked factor and a locked account, so the caller does not learn which limit
// was reached.
void bloqueado(Resposta& res) {
    erro_auth(res, 429, "over_request_rate_limit",
              "muitas tentativas na segunda etapa: espere 15 minutos e tente de novo");
}

void sem_nivel(Resposta& res) {
    erro_auth(res, 403, "insufficient_aal",
              "confirme a segunda etapa de login antes de mudar os apps autenticadores");
}

void criar(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        auto b = corpo_objeto(req, res, true);
        if (!b) return;
        if (b->texto("factor_type").value_or("") != "totp")
            return erro_auth(res, 400, "validation_failed", "factor_type must be totp");
        std::string nome = b->texto("friendly_name").value_or("");
        if (nome.empty() || nome.size() > 100)
            return erro_auth(res, 400, "validation_failed", "friendly_name is invalid");
        // The account row is locked before anything is checked or counted, so enrolments of one
        // account run one after another; otherwise two requests could both see nine factors and
        // both insert.
        w.exec_params("SELECT 1 FROM contas WHERE id = $1 FOR UPDATE", c->conta);
        // An account without a verified factor may enrol from a first-level session, as it has no
        // second step to pass yet.
        if (c->aal < 2 && tem_verificado(w, c->conta)) return sem_nivel(res);
        // Unverified factors count too, so abandoned enrolments use up the ten places until they
        // are removed.
        auto n = w.exec_params("SELECT count(*) FROM fatores WHERE conta = $1", c->conta);
        if (n[0][0].as<long>() >= 10)
            return erro_auth(res, 422, "too_many_enrolled_mfa_factors",
                             "Maximum number of verified factors reached, unenroll to continue");
        std::string segredo = cripto::aleatorio(20);
        std::string id = novo_uuid();
        // A name already taken inserts nothing and returns no row, which is told apart without an
        // SQL error that would abort the transaction. The seed is encrypted before it reaches the
        // table.
        auto r = w.exec_params(
            "INSERT INTO fatores(id, conta, nome, segredo) VALUES ($1, $2, $3, $4) "
            "ON CONFLICT (conta, nome) DO NOTHING RETURNING 1",
            id, c->conta, nome, cripto::cifrar(e.chave_segredos, segredo));
        if (r.empty())
            return erro_auth(res, 422, "mfa_factor_name_conflict",
                             "A factor with the friendly name already exists for this user");
        // 20 bytes are 160 bits, exactly 32 characters with no bits left over.
        std::string b32 = cripto::base32(segredo);
        // The digits, period and algorithm given to the app must match cripto::totp and the
        // division by 30 in verificar; changing one side alone makes every code from the app fail.
        std::string uri = "otpauth://totp/Velmora:" + uri_componente(c->email) + "?secret=" + b32 +
                          "&issuer=Velmora&algorithm=SHA1&digits=6&period=30";
        // Committed before answering, so the client never receives a seed whose factor was not
        // saved.
        w.commit();
        responder(res, 200,
                  "{\"id\":" + json::texto(id) +
                      ",\"type\":\"totp\",\"friendly_name\":" + json::texto(nome) +
                      ",\"totp\":{\"qr_code\":\"\",\"secret\":" + json::texto(b32) +
                      ",\"uri\":" + json::texto(uri) + "}}");
    });
}

void desafiar(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        std::string fator = req.partes[0];
        // The UUID test short-circuits, so malformed text never reaches the query. Asking for the
        // account as well makes another account's factor look like a missing one. The status is
        // not asked: a new factor needs a challenge to become verified.
        if (!e_uuid(fator) ||
            w.exec_params("SELECT 1 FROM fatores WHERE id = $1 AND conta = $2", fator, c->conta)
                .empty())
            return erro_auth(res, 404, "mfa_factor_not_found", "Factor not found");
        const std::int64_t t = e.agora();
        // Locking the session row makes its requests count in turn; without it, two at nineteen
        // would both pass. The twentieth is allowed and the twenty-first refused.
        w.exec_params("SELECT 1 FROM sessoes WHERE id = $1 FOR UPDATE", c->sessao);
        auto n = w.exec_params("SELECT count(*) FROM desafios WHERE sessao = $1 AND criado > $2",
                               c->sessao, t - kJanela);
        if (n[0][0].as<long>() >= kDesafiosSessao)
            return erro_auth(res, 429, "over_request_rate_limit",
                             "desafios demais da segunda etapa: espere 15 minutos");
        std::string id = novo_uuid();
        // Two clocks are in use: criado is the server's, matching the count above, while expira is
        // the database's, matching the now() that verificar compares it with. The expiry is read
        // back so that the client sees the stored value.
        auto r = w.exec_params(
            "INSERT INTO desafios(id, fator, expira, sessao, criado) VALUES ($1, $2, now() + "
            "interval '5 minutes', $3, $4) RETURNING extract(epoch FROM expira)::bigint",
            id, fator, c->sessao, t);
        w.commit();
        responder(res, 200,
                  "{\"id\":" + json::texto(id) +
                      ",\"type\":\"totp\",\"expires_at\":" + r[0][0].as<std::string>() + "}");
    });
}

void verificar(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        auto b = corpo_objeto(req, res, true);
        if (!b) return;
        std::string fator = req.partes[0];
        std::string desafio = b->texto("challenge_id").value_or("");
        std::string codigo = b->texto("code").value_or("");
        if (!e_uuid(fator)) return erro_auth(res, 404, "mfa_factor_not_found", "Factor not found");
        const std::int64_t t = e.agora();
        // Account first, then factor, then challenge. The account lock makes attempts on all its
        // factors run one at a time, so parallel guesses cannot read the same counts and overwrite
        // each other's failures.
        auto conta = w.exec_params(
            "SELECT fator_falhas, fator_falhas_desde, fator_bloqueio FROM contas WHERE id = $1 "
            "FOR UPDATE",
            c->conta);
        auto f = w.exec_params(
            "SELECT segredo, ultimo_passo, falhas, falhas_desde, bloqueado_ate FROM fatores "
            "WHERE id = $1 AND conta = $2 FOR UPDATE",
            fator, c->conta);
        if (f.empty() || conta.empty())
            return erro_auth(res, 404, "mfa_factor_not_found", "Factor not found");
        // Checked before the challenge and the code, so a locked attempt is refused even with the
        // right code and uses up no try. The lock ends in the second it names, as only a later
        // time still blocks.
        if (f[0][4].as<std::int64_t>() > t || conta[0][2].as<std::int64_t>() > t)
            return bloqueado(res);
        // A malformed id becomes an empty result and gets the same answer as a challenge that is
        // unknown, expired, used, or belongs to another factor or session.
        auto d = e_uuid(desafio)
                     ? w.exec_params(
                           "SELECT tentativas FROM desafios WHERE id = $1 AND fator = $2 "
                           "AND sessao = $3 AND NOT usado AND expira > now() FOR UPDATE",
                           desafio, fator, c->sessao)
                     : pqxx::result();
        if (d.empty())
            return erro_auth(res, 422, "mfa_challenge_expired",
                             "Challenge has expired or does not exist");
        auto segredo = cripto::decifrar(e.chave_segredos, f[0][0].as<std::string>());
        // An unreadable seed is no wrong guess: this throws before any failure count is changed.
        if (!segredo) throw std::runtime_error("segredo de fator ilegível");
        std::int64_t ultimo = f[0][1].as<std::int64_t>();
        std::int64_t passo = t / 30, aceito = 0;
        // At t = 1000 the step is 33, so 32, 33 and 34 are tried; if 33 was accepted before, only
        // 34 remains. The loop does not stop at a match, so if two steps share a code the later
        // one is kept, closing both to reuse.
        for (std::int64_t p = passo - 1; p <= passo + 1; ++p)
            if (p > ultimo && codigo.size() == 6 &&
                cripto::iguais(cripto::totp(*segredo, p), codigo))
                aceito = p;
        if (!aceito) {
            // Both right-hand sides read the old row: at four tries the fifth wrong code stores 5
            // and marks the challenge used.
            w.exec_params(
                "UPDATE desafios SET tentativas = tentativas + 1, "
                "usado = (tentativas + 1 >= 5) WHERE id = $1",
                desafio);
            // The count of a window that closed starts again; reaching the limit locks.
            auto somar = [&](int n, std::int64_t desde, int limite, std::int64_t& novo_desde,
                             std::int64_t& trava) {
                // The window starts at its first failure and does not slide. With t = 10000, a
                // start of 9200 is still open, so three failures become four and 9200 stays; a
                // start of 9100 has closed, so the count is 1 and the start 10000. A fifth failure
                // on a factor sets the lock to 10900 and returns 0, so counting begins afresh
                // after it.
                int total = desde > t - kJanela ? n + 1 : 1;
                novo_desde = desde > t - kJanela ? desde : t;
                trava = total >= limite ? t + kJanela : 0;
                return total >= limite ? 0 : total;
            };
            std::int64_t desde_f, trava_f, desde_c, trava_c;
            int nf = somar(f[0][2].as<int>(), f[0][3].as<std::int64_t>(), kFalhasFator, desde_f,
                           trava_f);
            int nc = somar(conta[0][0].as<int>(), conta[0][1].as<std::int64_t>(), kFalhasConta,
                           desde_c, trava_c);
            // Below the limit trava_f is 0, so greatest leaves the stored lock time as it was; a
            // lock is never shortened here.
            w.exec_params(
                "UPDATE fatores SET falhas = $2, falhas_desde = $3, "
                "bloqueado_ate = greatest(bloqueado_ate, $4) WHERE id = $1",
                fator, nf, desde_f, trava_f);
            w.exec_params(
                "UPDATE contas SET fator_falhas = $2, fator_falhas_desde = $3, "
                "fator_bloqueio = greatest(fator_bloqueio, $4) WHERE id = $1",
                c->conta, nc, desde_c, trava_c);
            // A wrong code must commit too: left uncommitted, the counts would roll back and
            // guessing would have no limit.
            w.commit();
            return erro_auth(res, 422, "mfa_verification_failed", "Invalid TOTP code entered");
        }
        w.exec_params("UPDATE desafios SET usado = true WHERE id = $1", desafio);
        // Storing the accepted step is what stops the same code from working again, even through a
        // new challenge. Only this factor's count and the account's are cleared; other factors
        // keep theirs.
        w.exec_params(
            "UPDATE fatores SET status = 'verified', ultimo_passo = $2, falhas = 0 WHERE id = $1",
            fator, aceito);
        w.exec_params("UPDATE contas SET fator_falhas = 0 WHERE id = $1", c->conta);
        w.exec_params("UPDATE sessoes SET aal = 2 WHERE id = $1", c->sessao);
        // The caller was read before the update and still carries the old level, so a copy with
        // the new one is used to build the login.
        Chamador forte = *c;
        forte.aal = 2;
        // Built before the commit: if it throws, neither the challenge nor the step is spent and
        // the user can send the code again.
        std::string corpo = sessao_json(e, w, forte);
        w.commit();
        responder(res, 200, corpo);
    });
}

void remover(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        std::string fator = req.partes[0];
        if (!e_uuid(fator)) return erro_auth(res, 404, "mfa_factor_not_found", "Factor not found");
        // The row lock holds the status until the delete; otherwise a verification in between
        // could turn the factor verified and let a first-level session remove it.
        auto f = w.exec_params("SELECT status FROM fatores WHERE id = $1 AND conta = $2 FOR UPDATE",
                               fator, c->conta);
        if (f.empty()) return erro_auth(res, 404, "mfa_factor_not_found", "Factor not found");
        // An unverified factor protects nothing yet, so a first-level session may remove it.
        if (f[0][0].as<std::string>() == "verified" && c->aal < 2) return sem_nivel(res);
        w.exec_params("DELETE FROM fatores WHERE id = $1", fator);
        // Without any verified factor left no session keeps the second level.
        if (!tem_verificado(w, c->conta))
            w.exec_params("UPDATE sessoes SET aal = 1 WHERE conta = $1", c->conta);
        w.commit();
        responder(res, 200, "{\"id\":" + json::texto(fator) + "}");
    });
}

}  // namespace

// The part matched by "*" reaches the handlers as req.partes[0]. The lambdas hold e by reference,
// so it must outlive the routes. Each handler authenticates the caller itself before doing
// anything else.
void rotas_fatores(Estado& e) {
    rota(e, "POST", "/auth/v1/factors", Corpo::json, 2,
         [&e](const Pedido& req, Resposta& res) { criar(e, req, res); });
    rota(e, "POST", "/auth/v1/factors/*/challenge", Corpo::json, 2,
         [&e](const Pedido& req, Resposta& res) { desafiar(e, req, res); });
    rota(e, "POST", "/auth/v1/factors/*/verify", Corpo::json, 2,
         [&e](const Pedido& req, Resposta& res) { verificar(e, req, res); });
    rota(e, "DELETE", "/auth/v1/factors/*", Corpo::json, 2,
         [&e](const Pedido& req, Resposta& res) { remover(e, req, res); });
}

}  // namespace velmora::servidor
