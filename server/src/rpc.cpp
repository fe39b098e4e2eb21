// Remote procedures of the account ("/rest/v1/rpc/"): profile, name, configuration map, and the
// sync exchange. sync_enviar merges a whole batch in one transaction under the account's row
// lock, so positions (cursor values) are handed out in commit order and a reader never passes a
// change that commits later with a smaller position; a batch with one malformed change stores
// nothing. Records merge field by field (higher stamp wins, the greater text on equal stamps;
// the deletion stamp is the higher one, the creation stamp the lower one), and only a record the
// merge changed gets a new position. Errors use the procedure form {"code","message"}.
//
// A page of changes holds at most the asked number of records (1,000 at most) and stops once its
// records' fields pass kPaginaBytes (a page always holds at least one record, and no record may
// grow past kMaxRegistro), so neither the database's answer nor the page's text grows with the
// records' size.
//
// Records are bounded well above anything the application writes (its batches hold at most 2 MiB
// and a record's fields are a few small JSON texts; a track's map is the largest): a collection
// name of 64 bytes, an id of 512, 500 fields, field names of 128 bytes and values of 1 MiB. A
// batch that breaks a bound is refused whole with 400, like any malformed change. A change is
// bounded, but merging adds up: fields sent batch after batch would grow one record without end,
// each batch reading and rewriting all of it. So a batch is refused whole when a record it grows
// would pass kMaxRegistro once merged, or when the records it merges into already hold more than
// kLidosPorLote (413); and the records' bytes count against the plan's allowance with the stored
// files, so a batch that grows them past it is refused too (413). What does not grow passes.
#include <map>

#include "interno.hpp"

namespace velmora::servidor {

namespace {

constexpr size_t kMaxMudancas = 10000;
constexpr size_t kMaxColecao = 64;
constexpr size_t kMaxId = 512;
constexpr size_t kMaxCampos = 500;
constexpr size_t kMaxNomeCampo = 128;
constexpr size_t kMaxValor = size_t(1) << 20;
constexpr std::int64_t kPaginaBytes = std::int64_t(8) << 20;
constexpr size_t kMaxRegistro = size_t(8) << 20;  // a merged record's fields, as text
constexpr std::int64_t kLidosPorLote = std::int64_t(32) << 20;

struct Campo {
    std::string v;
    std::int64_t t = 0;
};

struct Registro {
    std::int64_t criado = 0;
    std::optional<std::int64_t> apagado;
    std::map<std::string, Campo> campos;
};

using Chave = std::pair<std::string, std::string>;

bool sem_nulo(const std::string& s) { return s.find('\0') == std::string::npos; }

// Reads one change of a batch; an empty result text means success.
std::string ler_mudanca(const json::Valor& m, Chave& k, Registro& r) {
    if (!m.e_objeto()) return "objeto esperado";
    auto c = m.texto("c"), id = m.texto("id");
    if (!c || c->empty() || !sem_nulo(*c)) return "c: texto esperado";
    if (!id || id->empty() || !sem_nulo(*id)) return "id: texto esperado";
    if (c->size() > kMaxColecao) return "c: no máximo " + std::to_string(kMaxColecao) + " bytes";
    if (id->size() > kMaxId) return "id: no máximo " + std::to_string(kMaxId) + " bytes";
    k = {*c, *id};
    auto criado = m.campo("criado") ? m.campo("criado")->inteiro() : std::nullopt;
    if (!criado) return "criado: inteiro esperado";
    r.criado = *criado;
    if (const json::Valor* a = m.campo("apagado"); a && !a->e_nulo()) {
        if (!a->inteiro()) return "apagado: inteiro esperado";
        r.apagado = *a->inteiro();
    }
    const json::Valor* campos = m.campo("campos");
    if (!campos || !campos->e_objeto()) return "campos: objeto esperado";
    if (campos->membros.size() > kMaxCampos)
        return "campos: no máximo " + std::to_string(kMaxCampos);
    for (const auto& [nome, f] : campos->membros) {
        auto v = f.texto("v");
        auto t = f.campo("t") ? f.campo("t")->inteiro() : std::nullopt;
        if (nome.size() > kMaxNomeCampo)
            return "nome de campo: no máximo " + std::to_string(kMaxNomeCampo) + " bytes";
        if (!f.e_objeto() || !v || !t || !sem_nulo(nome) || !sem_nulo(*v))
            return "campo " + nome + ": {\"v\":texto,\"t\":inteiro} esperado";
        if (v->size() > kMaxValor)
            return "campo " + nome + ": valor de no máximo " + std::to_string(kMaxValor) + " bytes";
        r.campos[nome] = Campo{*v, *t};  // a repeated name: the last one counts
    }
    return "";
}

// Merges a change into the record; true when the record changed (a field that wins always
// differs from the one it replaces, in stamp or in text).
bool mesclar(Registro& local, const Registro& remoto) {
    bool mudou = false;
    if (remoto.criado < local.criado) {
        local.criado = remoto.criado;
        mudou = true;
    }
    for (const auto& [nome, f] : remoto.campos) {
        auto it = local.campos.find(nome);
        if (it == local.campos.end() || f.t > it->second.t ||
            (f.t == it->second.t && f.v > it->second.v)) {
            local.campos[nome] = f;
            mudou = true;
        }
    }
    if (remoto.apagado && (!local.apagado || *remoto.apagado > *local.apagado)) {
        local.apagado = remoto.apagado;
        mudou = true;
    }
    return mudou;
}

std::string campos_json(const Registro& r) {
    std::string s = "{";
    for (const auto& [nome, f] : r.campos) {
        if (s.size() > 1) s += ',';
        s += json::texto(nome) + ":{\"v\":" + json::texto(f.v) + ",\"t\":" + std::to_string(f.t) +
             "}";
    }
    return s + "}";
}

void sync_enviar(Estado& e, pqxx::work& w, const Chamador& c, const json::Valor& b, Resposta& res) {
    const json::Valor* lista = b.campo("mudancas");
    if (!lista || !lista->e_lista())
        return erro_rest(res, 400, "22023", "mudancas: lista esperada");
    if (lista->itens.size() > kMaxMudancas)
        return erro_rest(res, 400, "22023", "lote grande demais");
    std::vector<std::pair<Chave, Registro>> lote;
    for (size_t i = 0; i < lista->itens.size(); ++i) {
        Chave k;
        Registro r;
        std::string erro = ler_mudanca(lista->itens[i], k, r);
        if (!erro.empty())
            return erro_rest(res, 400, "22023", "mudança " + std::to_string(i + 1) + ": " + erro);
        lote.emplace_back(std::move(k), std::move(r));
    }
    // The account's row lock orders every writer of this account.
    auto conta = w.exec_params(
        "SELECT cursor_seq, limite_bytes(plano) FROM contas WHERE id = $1 FOR UPDATE", c.conta);
    std::int64_t seq = conta[0][0].as<std::int64_t>();
    const std::int64_t limite = conta[0][1].as<std::int64_t>();

    std::map<Chave, Registro> atual;
    // Of each stored record: its fields' text as merged here, and its stored size.
    std::map<Chave, std::pair<size_t, std::int64_t>> tamanho_antes;
    std::string chaves = "[";
    for (const auto& [k, r] : lote) {
        if (tamanho_antes.emplace(k, std::pair<size_t, std::int64_t>{0, 0}).second) {
            if (chaves.size() > 1) chaves += ',';
            chaves += "{\"c\":" + json::texto(k.first) + ",\"id\":" + json::texto(k.second) + "}";
        }
    }
    chaves += "]";
    // The fields come only while the touched records' stored sizes stay within the bound.
    auto linhas = w.exec_params(
        "SELECT r.colecao, r.id, r.criado, r.apagado, CASE WHEN sum(r.tamanho) OVER () <= $3 "
        "THEN r.campos::text END, r.tamanho FROM registros r "
        "JOIN jsonb_to_recordset($2::jsonb) AS k(c text, id text) "
        "ON r.colecao = k.c AND r.id = k.id WHERE r.conta = $1",
        c.conta, chaves, kLidosPorLote);
    for (const auto& l : linhas) {
        if (l[4].is_null())
            return erro_rest(res, 413, "54000",
                             "o lote mexe em registros grandes demais: envie menos de uma vez");
        Chave k{l[0].as<std::string>(), l[1].as<std::string>()};
        Registro r;
        r.criado = l[2].as<std::int64_t>();
        if (!l[3].is_null()) r.apagado = l[3].as<std::int64_t>();
        auto campos = json::ler(l[4].as<std::string>());
        if (campos && campos->e_objeto())
            for (const auto& [nome, f] : campos->membros)
                r.campos[nome] = Campo{f.texto("v").value_or(""),
                                       f.campo("t") ? f.campo("t")->inteiro().value_or(0) : 0};
        tamanho_antes[k] = {campos_json(r).size(), l[5].as<std::int64_t>()};
        atual.emplace(std::move(k), std::move(r));
    }
    std::vector<Chave> ordem;
    std::map<Chave, bool> mudou;
    std::int64_t crescimento = 0;  // of the account's stored record bytes
    for (const auto& [k, r] : lote) {
        auto it = atual.find(k);
        bool novo = it == atual.end();
        if (novo) {
            Registro vazio;
            vazio.criado = r.criado;
            it = atual.emplace(k, std::move(vazio)).first;
        }
        if ((mesclar(it->second, r) || novo) && !mudou[k]) {
            mudou[k] = true;
            ordem.push_back(k);
        }
    }
    if (!ordem.empty()) {
        std::string linhas_novas = "[";
        for (const auto& k : ordem) {
            const Registro& r = atual[k];
            std::string campos = campos_json(r);
            if (campos.size() > kMaxRegistro && campos.size() > tamanho_antes[k].first)
                return erro_rest(res, 400, "22023",
                                 "registro " + k.first + "/" + k.second +
                                     ": os campos juntos passariam de " +
                                     std::to_string(kMaxRegistro >> 20) + " MiB");
            if (linhas_novas.size() > 1) linhas_novas += ',';
            linhas_novas += "{\"c\":" + json::texto(k.first) + ",\"id\":" + json::texto(k.second) +
                            ",\"criado\":" + std::to_string(r.criado) +
                            ",\"apagado\":" + (r.apagado ? std::to_string(*r.apagado) : "null") +
                            ",\"campos\":" + campos + ",\"seq\":" + std::to_string(++seq) + "}";
        }
        linhas_novas += "]";
        auto gravados = w.exec_params(
            "INSERT INTO registros(conta, colecao, id, criado, apagado, campos, seq, tamanho) "
            "SELECT $1, x.c, x.id, x.criado, x.apagado, x.campos, x.seq, "
            "octet_length(x.campos::text) FROM "
            "jsonb_to_recordset($2::jsonb) AS x(c text, id text, criado bigint, apagado bigint, "
            "campos jsonb, seq bigint) ON CONFLICT (conta, colecao, id) DO UPDATE SET "
            "criado = excluded.criado, apagado = excluded.apagado, campos = excluded.campos, "
            "seq = excluded.seq, tamanho = excluded.tamanho RETURNING colecao, id, tamanho",
            c.conta, linhas_novas);
        for (const auto& g : gravados)
            crescimento += g[2].as<std::int64_t>() -
                           tamanho_antes[{g[0].as<std::string>(), g[1].as<std::string>()}].second;
        // Growth must fit the plan; when it does not, nothing is committed.
        if (crescimento > 0 &&
            w.exec_params("SELECT uso_bytes($1)", c.conta)[0][0].as<std::int64_t>() + crescimento >
                limite)
            return erro_rest(res, 413, "53100", "os registros não cabem no espaço do plano");
    }
    w.exec_params(
        "UPDATE contas SET cursor_seq = $2, ultimo_sync = now(), "
        "registros_bytes = registros_bytes + $3 WHERE id = $1",
        c.conta, seq, crescimento);
    w.commit();
    responder(res, 200,
              "{\"recebidas\":" + std::to_string(lote.size()) + ",\"gravadas\":" +
                  std::to_string(ordem.size()) + ",\"ate\":" + std::to_string(seq) + "}");
}

// {"desde","limite"} of a page request; false with a 400 written when malformed.
bool ler_pagina(const json::Valor& b, std::int64_t& desde, std::int64_t& limite,
                Resposta& res) {
    const json::Valor* d = b.campo("desde");
    const json::Valor* l = b.campo("limite");
    desde = d && d->inteiro() ? *d->inteiro() : 0;
    limite = l && l->inteiro() ? *l->inteiro() : 500;
    if ((d && !d->e_nulo() && !d->inteiro()) || (l && !l->e_nulo() && !l->inteiro())) {
        erro_rest(res, 400, "22023", "desde e limite têm de ser inteiros");
        return false;
    }
    limite = std::clamp<std::int64_t>(limite, 1, 1000);
    return true;
}

}  // namespace

std::string perfil_json(pqxx::work& w, const std::string& conta, int aal) {
    auto r = w.exec_params(
        "SELECT json_strip_nulls(json_build_object('email', c.email, 'nome', c.nome, "
        "'papel', c.papel, 'plano', c.plano, 'plano_ate', c.plano_ate, "
        "'registros', (SELECT count(*) FROM registros r WHERE r.conta = c.id AND "
        "vivo(r.criado, r.apagado, r.campos)), "
        "'arquivos', (SELECT count(*) FROM objetos o WHERE o.conta = c.id), "
        "'bytes', uso_bytes(c.id), "
        "'limite_bytes', limite_bytes(c.plano), 'segunda_etapa', $2::boolean, "
        "'config', (SELECT coalesce(json_object_agg(chave, valor), '{}'::json) FROM config)))"
        "::text FROM contas c WHERE c.id = $1",
        conta, aal >= 2 ? "true" : "false");
    return r.empty() ? "{}" : r[0][0].as<std::string>();
}

std::string pagina_json(pqxx::work& w, const std::string& conta, std::int64_t desde,
                        std::int64_t limite) {
    // The fields of records past the byte budget are not even read (they come as NULL).
    auto r = w.exec_params(
        "SELECT colecao, id, criado, apagado, CASE WHEN antes = 0 OR antes + tamanho <= $4 "
        "THEN campos::text END, seq FROM (SELECT colecao, id, criado, apagado, campos, seq, "
        "tamanho, sum(tamanho) OVER (ORDER BY seq ROWS UNBOUNDED PRECEDING) - tamanho AS antes "
        "FROM registros WHERE conta = $1 AND seq > $2 ORDER BY seq LIMIT $3) t ORDER BY seq",
        conta, desde, limite + 1, kPaginaBytes);
    std::string s = "{\"mudancas\":[";
    std::int64_t ate = desde;
    size_t n = 0;
    while (n < r.size() && n < size_t(limite) && !r[int(n)][4].is_null()) ++n;
    for (size_t i = 0; i < n; ++i) {
        const auto& l = r[int(i)];
        if (i) s += ',';
        s += "{\"c\":" + json::texto(l[0].as<std::string>()) +
             ",\"id\":" + json::texto(l[1].as<std::string>()) +
             ",\"criado\":" + l[2].as<std::string>() +
             ",\"apagado\":" + (l[3].is_null() ? std::string("null") : l[3].as<std::string>()) +
             ",\"campos\":" + l[4].as<std::string>() + "}";
        ate = l[5].as<std::int64_t>();
    }
    s +=
        "],\"ate\":" + std::to_string(ate) + ",\"mais\":" + (r.size() > n ? "true" : "false") + "}";
    return s;
}

namespace {

bool nome_de_procedimento(const std::string& nome) {
    if (nome.empty() || nome.size() > 64) return false;
    for (char c : nome)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    return true;
}

void procedimento(Estado& e, const std::string& nome, const Pedido& req, Resposta& res) {
    if (!nome_de_procedimento(nome)) return erro_rest(res, 404, "PGRST202", "função desconhecida");
    if (nome.rfind("admin_", 0) == 0) {
        if (!rpc_admin(e, nome, req, res))
            erro_rest(res, 404, "PGRST202", "função desconhecida: " + nome);
        return;
    }
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        auto b = corpo_objeto(req, res);
        if (!b) return;
        if (nome == "meu_perfil") return responder(res, 200, perfil_json(w, c->conta, c->aal));
        if (nome == "perfil_salvar") {
            std::string n = b->texto("nome").value_or("");
            size_t i = n.find_first_not_of(" \t\r\n");
            n = i == std::string::npos ? "" : n.substr(i, n.find_last_not_of(" \t\r\n") - i + 1);
            if (n.size() > 200) return erro_rest(res, 400, "P0001", "nome longo demais");
            w.exec_params("UPDATE contas SET nome = NULLIF($2, '') WHERE id = $1", c->conta, n);
            std::string p = perfil_json(w, c->conta, c->aal);
            w.commit();
            return responder(res, 200, p);
        }
        if (nome == "app_config") {
            auto r = w.exec(
                "SELECT coalesce(json_object_agg(chave, valor), '{}'::json)::text "
                "FROM config");
            return responder(res, 200, r[0][0].as<std::string>());
        }
        if (nome == "sync_enviar") return sync_enviar(e, w, *c, *b, res);
        if (nome == "sync_receber") {
            std::int64_t desde, limite;
            if (!ler_pagina(*b, desde, limite, res)) return;
            std::string p = pagina_json(w, c->conta, desde, limite);
            // At most one write a minute: readers should not queue behind writers' locks.
            w.exec_params(
                "UPDATE contas SET ultimo_sync = now() WHERE id = $1 AND "
                "(ultimo_sync IS NULL OR ultimo_sync < now() - interval '1 minute')",
                c->conta);
            w.commit();
            return responder(res, 200, p);
        }
        if (nome == "arquivos_conferir") {
            // A stored row whose file is gone is no object: dropped first (under the lock the
            // uploads and deletions take), its file is listed as missing and sent again.
            w.exec_params("SELECT 1 FROM contas WHERE id = $1 FOR UPDATE", c->conta);
            esquecer_perdidos(e, w, c->conta);
            auto r = w.exec_params(
                "SELECT json_build_object("
                "'apagar', coalesce((SELECT json_agg(o.sha ORDER BY o.sha) FROM objetos o "
                "JOIN registros r ON r.conta = o.conta AND r.colecao = 'arquivos' AND "
                "r.id = o.sha WHERE o.conta = $1 AND NOT vivo(r.criado, r.apagado, r.campos)),"
                " '[]'::json), "
                "'faltam', coalesce((SELECT json_agg(r.id ORDER BY r.seq) FROM registros r "
                "WHERE r.conta = $1 AND r.colecao = 'arquivos' AND "
                "vivo(r.criado, r.apagado, r.campos) AND r.id ~ '^[0-9a-f]{64}$' AND NOT "
                "EXISTS (SELECT 1 FROM objetos o WHERE o.conta = $1 AND o.sha = r.id)), "
                "'[]'::json))::text",
                c->conta);
            std::string corpo = r[0][0].as<std::string>();
            w.commit();
            return responder(res, 200, corpo);
        }
        erro_rest(res, 404, "PGRST202", "função desconhecida: " + nome);
    });
}

}  // namespace

void rotas_rpc(Estado& e) {
    // The sync batch is the one call allowed a body of several MiB.
    rota(e, "POST", "/rest/v1/rpc/sync_enviar", Corpo::lote, 2,
         [&e](const Pedido& req, Resposta& res) { procedimento(e, "sync_enviar", req, res); });
    rota(e, "POST", "/rest/v1/rpc/*", Corpo::json, 2,
         [&e](const Pedido& req, Resposta& res) { procedimento(e, req.partes[0], req, res); });
}

}  // namespace velmora::servidor
