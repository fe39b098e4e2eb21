// Upload and download bodies, page reading and merging, account binding.
#include "banco/nuvem/nuvem.h"

#include <charconv>
#include <cmath>

namespace nucleo::banco::nuvem {

namespace {

constexpr std::string_view kAbertura = "{\"mudancas\":[";
constexpr std::string_view kFecho = "]}";
static_assert(kAbertura.size() == 13);

void decimal(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string texto_mudanca(const Mudanca& m) {
    std::string s = "{\"c\":";
    json::texto(s, m.colecao);
    s += ",\"id\":";
    json::texto(s, m.id);
    s += ",\"criado\":";
    decimal(s, m.registro.criado);
    s += ",\"apagado\":";
    if (m.registro.apagado) {
        decimal(s, *m.registro.apagado);
    } else {
        s += "null";
    }
    s += ",\"campos\":{";
    bool primeiro = true;
    for (const auto& [nome, c] : m.registro.campos) {
        if (!primeiro) s.push_back(',');
        primeiro = false;
        json::texto(s, nome);
        s += ":{\"v\":";
        json::texto(s, c.valor);
        s += ",\"t\":";
        decimal(s, c.t);
        s.push_back('}');
    }
    s += "}}";
    return s;
}

Erro erro_json(std::string t) { return Erro::json(std::move(t)); }

}  // namespace

Envio envio(const Banco& banco, std::uint32_t max_itens, std::uint32_t max_bytes) {
    Envio e;
    e.corpo.assign(kAbertura);
    const auto mudancas = banco.pendentes(max_itens ? max_itens : 1);
    for (std::size_t i = 0; i < mudancas.size(); ++i) {
        const std::string t = texto_mudanca(mudancas[i]);
        if (i > 0) {
            const std::uint64_t total =
                std::uint64_t(e.corpo.size()) + 1 + t.size() + kFecho.size();
            if (total > max_bytes) break;
            e.corpo.push_back(',');
        }
        e.corpo += t;
        e.itens.push_back({mudancas[i].colecao, mudancas[i].id, mudancas[i].seq});
    }
    e.corpo += kFecho;
    return e;
}

std::int64_t cursor(const Banco& banco) {
    const std::string* v = banco.meta(kCursor);
    if (!v || v->empty()) return 0;
    const char* b = v->data();
    const char* e = b + v->size();
    if (*b == '+') ++b;  // an explicit plus sign is allowed
    if (b == e) return 0;
    std::int64_t x = 0;
    auto r = std::from_chars(b, e, x);
    if (r.ec != std::errc() || r.ptr != e) return 0;
    if (b != v->data() && *b == '-') return 0;  // "+-1"
    return x;
}

std::string recebimento(const Banco& banco, std::uint32_t limite) {
    std::string s = "{\"desde\":";
    decimal(s, cursor(banco));
    s += ",\"limite\":";
    s += std::to_string(limite ? limite : 1u);
    s.push_back('}');
    return s;
}

const json::Json* campo(const std::vector<json::Json::Membro>& membros, std::string_view nome) {
    for (const auto& m : membros) {
        if (m.first == nome) return &m.second;
    }
    return nullptr;
}

util::Result<std::int64_t, std::string> inteiro(const json::Json* v, std::string_view nome) {
    if (!v || !v->is_num()) return util::err(std::string(nome) + ": número esperado");
    const std::string& t = v->s();
    std::int64_t x = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), x);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return x;
    const auto d = v->num();
    if (d && std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9e15) {
        return static_cast<std::int64_t>(*d);
    }
    return util::err(std::string(nome) + ": inteiro esperado");
}

namespace {

// One change of a page, or why it cannot be read.
util::Result<Mudanca, std::string> ler_mudanca(const json::Json& item) {
    if (!item.is_objeto()) return util::err(std::string("objeto esperado"));
    const auto& m = item.membros();
    const json::Json* c = campo(m, "c");
    if (!c || !c->is_str()) return util::err(std::string("c: texto esperado"));
    const json::Json* id = campo(m, "id");
    if (!id || !id->is_str()) return util::err(std::string("id: texto esperado"));
    Mudanca mud;
    mud.colecao = c->s();
    mud.id = id->s();
    auto criado = inteiro(campo(m, "criado"), "criado");
    if (!criado.ok()) return util::err(std::move(criado.error()));
    mud.registro.criado = *criado;
    const json::Json* ap = campo(m, "apagado");
    if (ap && !ap->is_nulo()) {
        auto a = inteiro(ap, "apagado");
        if (!a.ok()) return util::err(std::move(a.error()));
        mud.registro.apagado = *a;
    }
    const json::Json* campos = campo(m, "campos");
    if (!campos || !campos->is_objeto()) return util::err(std::string("campos: objeto esperado"));
    for (const auto& [nome, f] : campos->membros()) {
        if (!f.is_objeto()) return util::err("campo " + nome + ": objeto esperado");
        const json::Json* v = campo(f.membros(), "v");
        if (!v || !v->is_str()) return util::err(std::string("v: texto esperado"));
        auto valor = json::parse(v->s());
        if (!valor.ok()) return util::err("campo " + nome + ": " + valor.error());
        auto t = inteiro(campo(f.membros(), "t"), "t");
        if (!t.ok()) return util::err(std::move(t.error()));
        mud.registro.campos.insert_or_assign(nome, Campo{valor->texto(), *t});
    }
    return mud;
}

// "collection/id" of a change, as far as it can be read.
std::string nome_mudanca(const json::Json& item) {
    if (!item.is_objeto()) return "?";  // not even an object: no collection nor id to name
    const json::Json* c = campo(item.membros(), "c");
    const json::Json* id = campo(item.membros(), "id");
    return (c && c->is_str() ? c->s() : std::string("?")) + "/" +
           (id && id->is_str() ? id->s() : std::string("?"));
}

}  // namespace

Res<Pagina> ler_recebido(std::string_view bytes) {
    auto lido = json::parse(bytes);
    if (!lido.ok()) return util::err(erro_json(std::move(lido.error())));
    if (!lido->is_objeto()) return util::err(Erro::nao_e_objeto());
    const auto& raiz = lido->membros();
    const json::Json* lista = campo(raiz, "mudancas");
    if (!lista || !lista->is_lista()) return util::err(erro_json("mudancas: lista esperada"));

    Pagina p;
    for (const auto& item : lista->itens()) {
        auto mud = ler_mudanca(item);
        if (!mud.ok()) {
            p.ilegiveis.push_back(nome_mudanca(item) + ": " + mud.error());
        } else if (!local(mud->colecao)) {
            p.mudancas.push_back(std::move(*mud));
        }
    }
    auto ate = inteiro(campo(raiz, "ate"), "ate");
    if (!ate.ok()) return util::err(erro_json(std::move(ate.error())));
    p.ate = *ate;
    const json::Json* mais = campo(raiz, "mais");
    p.mais = mais && mais->is_bool() && mais->b();
    return p;
}

std::pair<std::uint32_t, std::vector<Entrada>> aplicar(Banco& banco, const Pagina& pagina) {
    std::pair<std::uint32_t, std::vector<Entrada>> out{0, {}};
    for (const auto& m : pagina.mudancas) {
        if (auto e = banco.mesclar(m.colecao, m.id, m.registro)) {
            ++out.first;
            out.second.push_back(std::move(*e));
        }
    }
    if (cursor(banco) < pagina.ate) {
        std::string s;
        decimal(s, pagina.ate);
        if (auto e = banco.definir_meta(kCursor, s)) out.second.push_back(std::move(*e));
    }
    return out;
}

std::pair<bool, std::vector<Entrada>> conta(Banco& banco, std::string_view nova) {
    const std::string* atual = banco.meta(kConta);
    if (atual && *atual == nova) return {false, {}};
    std::vector<Entrada> out;
    // Records first, metas last: a torn journal then leaves at worst records queued for an
    // account the database is not yet bound to, which the next binding queues again.
    std::vector<Chave> chaves;
    for (const auto& [nome, col] : banco.colecoes()) {
        if (local(nome)) continue;
        for (const auto& [id, reg] : col) chaves.emplace_back(nome, id);
    }
    for (const auto& [c, id] : chaves) {
        const auto seq = banco.enfileirar(c, id);
        out.push_back(banco.entrada(c, id, seq));
    }
    if (auto e = banco.definir_meta(kCursor, std::nullopt)) out.push_back(std::move(*e));
    if (auto e = banco.definir_meta(kConta, nova)) out.push_back(std::move(*e));
    return {true, std::move(out)};
}

}  // namespace nucleo::banco::nuvem
