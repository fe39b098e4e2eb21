// The pieces of the sync cycle that touch the outside world: the request of each kind of
// exchange, the storage object of a session file, where a file is read from for upload and where
// a downloaded file goes, and the reading of the file check's answer.
//
// File records come from the backend, so their "path" is not trusted. A file is read for upload
// only when it is a regular file that, with every link resolved, lies inside the library root: a
// path that climbs out with "..", an absolute path elsewhere or a link pointing out gives no file
// (the upload is skipped).
//
// Downloads are written only where the library itself keeps session files: device folder, day
// folder, file name (three plain components, the device folder not one of the library's own
// names, the day folder a date or "sem-data"); any other recorded path puts the file in the
// root's "Nuvem" folder under its cleaned name. So a record cannot aim a download at the record
// database ("banco/banco.zvdb"), the download index or anything outside the session tree. The
// write itself refuses a symbolic link at any level below the root (see `gravar_sem_links`).
#include <algorithm>

#include "banco/disco/abertos.h"
#include "banco/nuvem/nuvem.h"
#include "banco/sha256/sha256.h"
#include "conta/ciclo/ciclo.h"
#include "conta/local.h"

namespace nucleo::conta::ciclo {

namespace json = banco::json;

namespace {

constexpr std::string_view kBalde = "dash-arquivos";
constexpr const char* kJson = "application/json";

bool hex64(std::string_view s) {
    if (s.size() != 64) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The pieces between "/" and "\".
std::vector<std::string_view> partes(std::string_view p) {
    std::vector<std::string_view> out;
    std::size_t a = 0;
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/' || p[i] == '\\') {
            out.push_back(p.substr(a, i - a));
            a = i + 1;
        }
    }
    return out;
}

bool sobe(std::string_view p) {
    for (auto x : partes(p)) {
        if (x == "..") return true;
    }
    return false;
}

// Names the library root keeps for itself; no device folder may take one (compared without
// regard to ASCII case, as a case-folding file system would).
constexpr std::string_view kReservados[] = {"banco", "index.json", "dispositivos.json", "Nuvem",
                                            "database.json"};

bool igual_sem_caixa(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto baixa = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (baixa(a[i]) != baixa(b[i])) return false;
    }
    return true;
}

bool controle(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// A file name as the library stores it: not empty, not "." or "..", no separator, no NUL.
bool nome_simples(std::string_view s) {
    if (s.empty() || s == "." || s == "..") return false;
    return std::none_of(s.begin(), s.end(), [](char c) { return c == '/' || c == '\\' || c == 0; });
}

// A device folder as the library names it (a cleaned name never begins with "." nor holds a
// control character), and none of the root's own names.
bool pasta_de_dispositivo(std::string_view s) {
    if (!nome_simples(s) || s.front() == '.' || std::any_of(s.begin(), s.end(), controle)) {
        return false;
    }
    return std::none_of(std::begin(kReservados), std::end(kReservados),
                        [&](std::string_view r) { return igual_sem_caixa(s, r); });
}

// A day folder: "sem-data", or the date's digits joined by "-" (the year may run past four).
bool pasta_de_dia(std::string_view s) {
    if (s == "sem-data") return true;
    if (s.empty() || s.size() > 40) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// The three components of a path in the session-folder layout, or none.
std::optional<std::vector<std::string>> no_layout(std::string_view caminho) {
    std::vector<std::string> out;
    std::size_t a = 0;
    for (std::size_t i = 0; i <= caminho.size(); ++i) {
        if (i == caminho.size() || caminho[i] == '/') {
            out.emplace_back(caminho.substr(a, i - a));
            a = i + 1;
        }
    }
    if (out.size() != 3 || !pasta_de_dispositivo(out[0]) || !pasta_de_dia(out[1]) ||
        !nome_simples(out[2])) {
        return std::nullopt;
    }
    return out;
}

// The file system can report the path's metadata (links followed).
bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

}  // namespace

Falha erro_banco(const banco::Erro& e) {
    return Falha::de(kResposta, "banco local: " + depurar(e));
}

bool absoluto(std::string_view p) {
    if (p.empty()) return false;
    if (p[0] == '/' || p[0] == '\\') return true;
    return p.size() >= 3 && p[1] == ':' && (p[2] == '/' || p[2] == '\\');
}

std::string Ciclo::objeto(std::string_view id) const {
    return "/storage/v1/object/" + std::string(kBalde) + "/" + sessao.usuario + "/" +
           std::string(id);
}

std::optional<LinhaArquivo> linha_arquivo(const std::string& pasta, std::string_view id) {
    auto r = banco::disco::consultar(pasta,
                                     [&](const banco::Banco& b) { return b.ler("arquivos", id); });
    if (!r.ok() || !*r) return std::nullopt;
    auto v = json::parse(**r);
    if (!v.ok() || !v->is_objeto()) return std::nullopt;
    const std::string* caminho = texto_em(*v, "path");
    if (!caminho) return std::nullopt;
    const std::string* nome = texto_em(*v, "name");
    return LinhaArquivo{nome ? *nome : std::string(id), *caminho};
}

std::optional<fs::path> Ciclo::caminho(std::string_view id) const {
    if (!raiz) return std::nullopt;
    auto l = linha_arquivo(pasta, id);
    if (!l || l->caminho.empty() || sobe(l->caminho)) return std::nullopt;
    if (absoluto(l->caminho)) {
        // Only a POSIX absolute path can name a file inside the root; the reader checks that.
        if (l->caminho[0] != '/') return std::nullopt;
        return fs::path(l->caminho);
    }
    return *raiz / l->caminho;
}

std::vector<std::string> partes_destino(std::string_view nome, std::string_view caminho,
                                        std::string_view id) {
    if (auto l = no_layout(caminho)) return std::move(*l);
    std::string seguro(nome);
    for (char& c : seguro) {
        if (c == '/' || c == ':' || c == '\\') c = '_';
    }
    if (seguro.empty() || seguro == "." || seguro == "..") seguro = id;
    return {"Nuvem", std::move(seguro)};
}

fs::path destino_em(const fs::path& raiz, std::string_view nome, std::string_view caminho,
                    std::string_view id) {
    fs::path p = raiz;
    for (const std::string& parte : partes_destino(nome, caminho, id)) p /= parte;
    return p;
}

std::optional<fs::path> Ciclo::destino(std::string_view id) const {
    if (!raiz) return std::nullopt;
    auto l = linha_arquivo(pasta, id);
    if (!l) return std::nullopt;
    return destino_em(*raiz, l->nome, l->caminho, id);
}

bool Ciclo::ja_tem(std::string_view id) const {
    if (auto c = caminho(id); c && existe(*c)) return true;
    if (auto d = destino(id); d && existe(*d)) return true;
    return false;
}

util::Result<void, std::string> Ciclo::gravar(std::string_view id, std::string_view bytes) const {
    if (!raiz) return util::err(std::string("arquivo sem registro"));
    auto l = linha_arquivo(pasta, id);
    if (!l) return util::err(std::string("arquivo sem registro"));
    return gravar_sem_links(*raiz, partes_destino(l->nome, l->caminho, id), bytes);
}

Conferencia ler_conferencia(std::string_view corpo) {
    Conferencia c;
    auto v = json::parse(lossy(corpo));
    if (!v.ok() || !v->is_objeto()) return c;
    auto lista = [&](std::string_view chave, std::vector<std::string>& out) {
        const json::Json* l = campo(*v, chave);
        if (!l || !l->is_lista()) return;
        for (const json::Json& e : l->itens()) {
            if (e.is_str() && hex64(e.s())) out.push_back(e.s());
        }
    };
    lista("apagar", c.apagar);
    lista("faltam", c.faltam);
    return c;
}

Res<std::optional<Pedido>> Ciclo::voar(EmVoo voo) {
    using T = EmVoo::Tipo;
    const std::string_view acesso = sessao.acesso;
    std::optional<Pedido> p;
    switch (voo.tipo) {
        case T::Renovar: {
            auto r = pedido(Acao::Renovar, config, sessao, {});
            if (!r.ok()) return util::err(r.error());
            p = std::move(*r);
            break;
        }
        case T::Subir: {
            auto c = caminho(voo.id);
            if (!c) return std::optional<Pedido>();
            auto bytes = ler_dentro(*raiz, *c);
            if (!bytes || banco::sha256::hex(*bytes) != voo.id) return std::optional<Pedido>();
            p = pedido_base(config, "POST", objeto(voo.id), acesso, "application/octet-stream",
                            *bytes);
            p->cabecalhos.emplace_back("x-upsert", "false");
            p->tempo = 600;
            break;
        }
        case T::Enviar:
            p = pedido_base(config, "POST", "/rest/v1/rpc/sync_enviar", acesso, kJson,
                            lote ? std::string_view(*lote) : std::string_view());
            break;
        case T::Conferir:
            p = pedido_base(config, "POST", "/rest/v1/rpc/arquivos_conferir", acesso, kJson, "{}");
            break;
        case T::Apagar: {
            std::string corpo = "{\"prefixes\":[";
            for (std::size_t i = 0; i < voo.ids.size(); ++i) {
                if (i) corpo.push_back(',');
                json::texto(corpo, sessao.usuario + "/" + voo.ids[i]);
            }
            corpo += "]}";
            p = pedido_base(config, "DELETE", "/storage/v1/object/" + std::string(kBalde), acesso,
                            kJson, corpo);
            break;
        }
        case T::Receber: {
            const std::uint32_t limite = this->limite;
            auto r = banco::disco::consultar(
                pasta, [&](const banco::Banco& b) { return banco::nuvem::recebimento(b, limite); });
            if (!r.ok()) return util::err(erro_banco(r.error()));
            p = pedido_base(config, "POST", "/rest/v1/rpc/sync_receber", acesso, kJson, *r);
            break;
        }
        case T::Baixar:
            p = pedido_base(config, "GET", objeto(voo.id), acesso, std::nullopt, "");
            p->tempo = 600;
            break;
    }
    em_voo = std::move(voo);
    return p;
}

}  // namespace nucleo::conta::ciclo
