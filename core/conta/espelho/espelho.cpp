// The mirror's checks and writes. Database work runs under the table lock of open databases;
// file work (existence tests, writing) outside it.
#include "conta/espelho/espelho.h"

#include <algorithm>

#include "banco/disco/abertos.h"
#include "banco/nuvem/nuvem.h"
#include "banco/ops/ops.h"
#include "banco/sha256/sha256.h"
#include "conta/ciclo/ciclo.h"
#include "conta/local.h"

namespace nucleo::conta::espelho {

namespace disco = banco::disco;

namespace {

// The one meta key that conferir tolerates in an unmarked database; aplicar sets it when it is
// missing.
constexpr std::string_view kMigracao = "migracao_json";
constexpr std::string_view kValorMigracao = "cópia do admin";

// Refusals carry kRecusado, while erro below uses kResposta for failed database work, unreadable
// pages and failed writes; both add the same text prefix.
util::Err<Falha> recusa(std::string_view razao) {
    return falha(kRecusado, "cópia do admin: " + std::string(razao));
}
util::Err<Falha> erro(std::string_view razao) {
    return falha(kResposta, "cópia do admin: " + std::string(razao));
}

bool hex64(std::string_view s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// `caminho` lies under `raiz`, compared component by component after lexical normalisation.
bool sob(const fs::path& raiz, const fs::path& caminho) {
    // Works on the text of the paths without touching the disk, so links are left to
    // gravar_sem_links. "/d/copia/../x" normalises to "/d/x" and is refused under "/d/copia";
    // "/d/copia2" is refused too, since whole components are compared. The root itself counts as
    // inside.
    const fs::path r = raiz.lexically_normal();
    const fs::path c = caminho.lexically_normal();
    auto a = r.begin();
    auto b = c.begin();
    for (; a != r.end(); ++a, ++b) {
        if (a->empty() && std::next(a) == r.end()) break;  // trailing separator
        if (b == c.end() || *a != *b) return false;
    }
    return true;
}

}  // namespace

Res<bool> conferir(const banco::Banco& b, std::string_view conta) {
    if (!e_uuid(conta)) return recusa("conta inválida");
    // When the copy mark is present it decides alone, whatever else the database holds.
    if (const std::string* m = b.meta(banco::ops::kEspelho)) {
        if (*m == conta) return true;
        return recusa("esta cópia é de outra conta");
    }
    // Without a mark the database must be empty: no collections, nothing queued and no meta key
    // but kMigracao. Otherwise a page could be mixed into a database that holds somebody's own
    // data.
    bool so_migracao = true;
    for (const auto& [k, v] : b.metas()) {
        if (k != kMigracao) so_migracao = false;
    }
    if (!b.colecoes().empty() || !b.fila().empty() || !so_migracao) {
        return recusa("este banco tem dados e não é uma cópia do admin");
    }
    return true;
}

// Stricter than conferir, since an empty database fails here, but it does not look at which
// account the mark names.
Res<bool> so_espelho(const std::string& pasta) {
    auto r = disco::consultar(
        pasta, [](const banco::Banco& b) { return b.meta(banco::ops::kEspelho) != nullptr; });
    if (!r.ok()) return erro(depurar(r.error()));
    if (!*r) return recusa("este banco não é uma cópia do admin");
    return true;
}

Res<std::string> pedido(const std::string& pasta, std::string_view conta, std::uint32_t limite) {
    auto r = disco::consultar(pasta, [&](const banco::Banco& b) -> Res<std::int64_t> {
        auto c = conferir(b, conta);
        if (!c.ok()) return util::err(c.error());
        return banco::nuvem::cursor(b);
    });
    // Two layers of result: the outer one is the database access, the inner one the verdict of
    // conferir. The inner failure already has the prefix, so it is passed on unchanged.
    if (!r.ok()) return erro(depurar(r.error()));
    if (!r->ok()) return util::err(r->error());
    // The limit is held between 1 and 1000: 0 asks for 1 record and 5000 asks for 1000.
    const std::uint32_t n = limite == 0 ? 1 : std::min<std::uint32_t>(limite, 1000);
    return "{\"conta\":" + txt(conta) + ",\"desde\":" + std::to_string(r->value()) +
           ",\"limite\":" + std::to_string(n) + "}";
}

Res<Aplicado> aplicar(const std::string& pasta, std::string_view conta, std::string_view pagina) {
    // The page is parsed before the database is touched, so a malformed one changes nothing.
    auto p = banco::nuvem::ler_recebido(pagina);
    if (!p.ok()) return erro(depurar(p.error()));
    // The account check runs inside the change, so a refusal leaves the store as it was.
    std::optional<Falha> recusada;
    auto r = disco::com(pasta, [&](banco::Banco& b) -> banco::Res<disco::Feito<Aplicado>> {
        auto c = conferir(b, conta);
        if (!c.ok()) {
            recusada = c.error();
            // The callback can return only a database error, so the real refusal travels in
            // recusada and this error merely stops the change.
            return util::err(banco::Erro::nao_aberto());
        }
        // Collects the entries of the copy mark, the migration key and the page, so that all of
        // them are handed back as one change.
        std::vector<banco::Entrada> es;
        if (auto e = b.definir_meta(banco::ops::kEspelho, conta)) es.push_back(std::move(*e));
        if (!b.meta(kMigracao)) {
            if (auto e = b.definir_meta(kMigracao, kValorMigracao)) es.push_back(std::move(*e));
        }
        auto [n, mais] = banco::nuvem::aplicar(b, *p);
        for (auto& e : mais) es.push_back(std::move(e));
        // The cursor is read after the page has been applied, so it is the position the next
        // pedido starts from.
        Aplicado a{n, p->mais, banco::nuvem::cursor(b)};
        return disco::Feito<Aplicado>{a, std::move(es)};
    });
    if (recusada) return util::err(*recusada);
    if (!r.ok()) return erro(depurar(r.error()));
    return *r;
}

// Gives no path when the id has no row. It does not check that the path stays under the root;
// gravar does that with sob.
std::optional<fs::path> destino(const std::string& pasta, const fs::path& raiz,
                                std::string_view id) {
    auto l = ciclo::linha_arquivo(pasta, id);
    if (!l) return std::nullopt;
    return ciclo::destino_em(raiz, l->nome, l->caminho, id);
}

Res<std::vector<std::pair<std::string, std::string>>> faltando(const std::string& pasta,
                                                               const fs::path& raiz) {
    auto s = so_espelho(pasta);
    if (!s.ok()) return util::err(s.error());
    // The ids are copied out first, so the existence tests below do not hold up the database.
    auto ids = disco::consultar(pasta, [](const banco::Banco& b) {
        std::vector<std::string> out;
        for (auto& [id, json] : b.listar("arquivos")) out.push_back(id);
        return out;
    });
    if (!ids.ok()) return erro(depurar(ids.error()));
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& id : *ids) {
        // gravar compares the id with a SHA-256 in hex, so an id of any other shape could not be
        // accepted after a download.
        if (!hex64(id)) continue;
        auto d = destino(pasta, raiz, id);
        if (!d) continue;
        std::error_code ec;
        // Tests presence, not content. The error_code form does not throw, and a link whose target
        // is gone counts as missing.
        if (fs::exists(fs::status(*d, ec))) continue;  // something is there
        auto l = ciclo::linha_arquivo(pasta, id);
        if (!l) continue;
        out.emplace_back(id, l->nome);
    }
    return out;
}

Res<std::string> gravar(const std::string& pasta, const fs::path& raiz, std::string_view id,
                        std::string_view bytes) {
    auto s = so_espelho(pasta);
    if (!s.ok()) return util::err(s.error());
    // The id is the expected digest, so wrong or truncated bytes are refused before any folder or
    // file is created.
    if (banco::sha256::hex(bytes) != id) return recusa("o arquivo baixado não confere (SHA-256)");
    auto l = ciclo::linha_arquivo(pasta, id);
    if (!l) return recusa("arquivo sem registro na cópia");
    // partes and d come from the same row: d is checked and returned, partes is what gets written
    // level by level. The two must keep naming the same file.
    const std::vector<std::string> partes = ciclo::partes_destino(l->nome, l->caminho, id);
    const fs::path d = ciclo::destino_em(raiz, l->nome, l->caminho, id);
    if (!sob(raiz, d)) return recusa("caminho fora da pasta da cópia");
    auto g = gravar_sem_links(raiz, partes, bytes);
    if (!g.ok()) return erro(g.error());
    return texto_do_caminho(d);
}

}  // namespace nucleo::conta::espelho
