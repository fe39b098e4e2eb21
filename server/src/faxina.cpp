// The periodic cleaning of rows that have outlived their use, so no table grows with the traffic
// alone: replaced refresh tokens, sessions that can no longer be used, spent or expired codes,
// second-factor challenges, old mail of the outbox, address digests of the mail rate, and
// sign-ups never confirmed.
//
// A pass runs on a worker, before the first request that finds the last pass kIntervalo old on
// the server's clock: a server nobody calls has nothing to clean, and a test moves the clock
// instead of waiting. One pass at a time per server, and per database through an advisory lock
// (several servers may share one). Each statement removes at most kLote rows a pass, so a
// backlog is worked off over several passes instead of holding one request for long.
//
// What is kept, and why:
// - A replaced refresh token, a day after its use: coming back within that day it still ends the
//   session as a stolen token would; later it is unknown (refused all the same).
// - A session, until a day after it can no longer be used: ended, past its lifetime, or with no
//   refresh token made within a token's lifetime. Until then a renewal hears why it failed.
// - A code, an hour after it was used or expired (the one-minute mail rate reads the recent ones).
// - A challenge, the quarter of an hour the challenges of a session are counted over.
// - An account address's count of password checks, the quarter of an hour it counts over.
// - Outbox mail, a week, delivered or not (a message the mail command failed for a week is given
//   up); the address digests, the hour their rate looks back on.
// - An account never confirmed, a day after its sign-up once no code of it is pending.
#include "interno.hpp"

namespace velmora::servidor {

namespace {

constexpr std::int64_t kIntervalo = 600;  // seconds between passes
constexpr std::int64_t kDia = 86400;
constexpr std::int64_t kJanelaDesafios = 900;
constexpr std::int64_t kJanelaContagem = 900;  // the windows of auth.cpp's counters
constexpr int kLote = 5000;

void faxinar(Estado& e, std::int64_t t) {
    auto c = e.pool->pegar();
    pqxx::work w(*c);
    if (!w.exec("SELECT pg_try_advisory_xact_lock(80410111)")[0][0].as<bool>()) return;
    const std::int64_t vida_token = std::max(e.cfg.vida_renovacao, e.cfg.vida_acesso);
    w.exec_params(
        "DELETE FROM renovacoes WHERE hash IN (SELECT hash FROM renovacoes "
        "WHERE usado_em < to_timestamp($1) LIMIT $2)",
        t - kDia, kLote);
    w.exec_params(
        "DELETE FROM sessoes WHERE id IN (SELECT s.id FROM sessoes s LEFT JOIN LATERAL "
        "(SELECT max(r.criado) AS ultimo FROM renovacoes r WHERE r.sessao = s.id) u ON true "
        "WHERE (s.encerrada AND greatest(s.criado, u.ultimo) < to_timestamp($1)) "
        "OR s.criado < to_timestamp($2) OR greatest(s.criado, u.ultimo) < to_timestamp($3) "
        "LIMIT $4)",
        t - kDia, t - e.cfg.vida_sessao - kDia, t - vida_token - kDia, kLote);
    w.exec_params(
        "DELETE FROM codigos WHERE id IN (SELECT id FROM codigos WHERE criado < now() - "
        "interval '1 hour' AND (usado OR expira < now()) LIMIT $1)",
        kLote);
    w.exec_params(
        "DELETE FROM desafios WHERE id IN (SELECT id FROM desafios WHERE criado < $1 LIMIT $2)",
        t - kJanelaDesafios, kLote);
    w.exec_params(
        "DELETE FROM contagem_contas WHERE chave IN (SELECT chave FROM contagem_contas "
        "WHERE inicio < $1 LIMIT $2)",
        t - kJanelaContagem, kLote);
    w.exec_params(
        "DELETE FROM saida_correio WHERE id IN (SELECT id FROM saida_correio "
        "WHERE em < now() - interval '7 days' LIMIT $1)",
        kLote);
    w.exec_params(
        "DELETE FROM envios WHERE ctid IN (SELECT ctid FROM envios "
        "WHERE criado < now() - interval '1 hour' LIMIT $1)",
        kLote);
    // An account is locked first, then looked at again: a sign-up (or code request) of the same
    // address holds its row lock while it adds a code, so one under way is passed over, and one
    // that committed before the lock was taken has its code seen by the second statement, whose
    // snapshot is newer. One that comes later waits, and finds the account gone (it makes a new
    // one). A single statement would judge the codes on a snapshot taken before the lock, and
    // delete an account with the code just mailed for it.
    const auto presas = w.exec_params(
        "SELECT c.id FROM contas c WHERE NOT c.confirmado AND c.criado < now() - interval "
        "'1 day' AND NOT EXISTS (SELECT 1 FROM codigos k WHERE k.conta = c.id AND NOT k.usado "
        "AND k.expira > now()) LIMIT $1 FOR UPDATE OF c SKIP LOCKED",
        kLote);
    if (!presas.empty()) {
        std::string ids = "{";
        for (const auto& r : presas) ids += (ids.size() > 1 ? "," : "") + r[0].as<std::string>();
        w.exec_params(
            "DELETE FROM contas c WHERE c.id = ANY($1::uuid[]) AND NOT c.confirmado AND "
            "NOT EXISTS (SELECT 1 FROM codigos k WHERE k.conta = c.id AND NOT k.usado AND "
            "k.expira > now())",
            ids + "}");
    }
    w.commit();
}

}  // namespace

void faxina_se_devida(Estado& e) {
    const std::int64_t t = e.agora();
    std::int64_t prevista = e.proxima_faxina.load();
    if (t < prevista || !e.proxima_faxina.compare_exchange_strong(prevista, t + kIntervalo)) return;
    try {
        faxinar(e, t);
    } catch (const pqxx::sql_error& ex) {
        diario(e, "velmora-servidor: a limpeza falhou: erro do banco " + ex.sqlstate());
    } catch (const std::exception&) {
        diario(e, "velmora-servidor: a limpeza falhou");
    }
}

}  // namespace velmora::servidor
