// Choosing, checking and claiming the data folder of an account.
#include "conta/entrada/entrada.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "conta/local.h"
#include "util/utf8.h"

namespace nucleo::conta::entrada {

namespace {

// Compares ASCII ranges directly, so the answer does not depend on the locale and each byte of a
// multi-byte UTF-8 character is rejected.
bool alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The root without trailing separators, so that "/a/b/" names "b".
fs::path sem_barra(const fs::path& raiz) {
    fs::path p = raiz;
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

constexpr std::size_t kMarcaMaxima = 1 << 20;

}  // namespace

// Keeps the first eight ASCII letters or digits and skips the rest: "3f2a-91bc-77" gives
// "3f2a91bc". An id with none of them still yields a usable label, "conta".
std::string rotulo_curto(std::string_view id) {
    std::string r;
    for (char c : id) {
        if (alnum(c) && r.size() < 8) r.push_back(c);
    }
    return r.empty() ? "conta" : r;
}

// Hyphens stay and the length is not cut, so a UUID passes whole. Dots and slashes are dropped, so
// "ab-12/../x" becomes "ab-12x" and cannot add a path component.
std::string rotulo_longo(std::string_view id) {
    std::string r;
    for (char c : id) {
        if (alnum(c) || c == '-') r.push_back(c);
    }
    return r.empty() ? "conta" : r;
}

fs::path irma(const fs::path& raiz, std::string_view rotulo) {
    const fs::path r = sem_barra(raiz);
    // With root "/home/u/Lib/" and label "3f2a91bc" the result is "/home/u/Lib - 3f2a91bc". A root
    // such as "/" has no name of its own and takes the fixed one below.
    std::string nome = lossy(r.filename().native());
    if (nome.empty() || nome == "." || nome == "..") nome = "Zavora";
    return r.parent_path() / (nome + " - " + std::string(rotulo));
}

fs::path pasta_irma(const fs::path& raiz, std::string_view id) {
    return irma(raiz, rotulo_curto(id));
}

Dono dono(const fs::path& pasta) {
    const fs::path marca = pasta / "banco" / "conta.json";
    Dono d;
    struct stat st {};
    // lstat does not follow links, so a dangling link in the mark's place counts as a mark and not
    // as a free folder.
    if (::lstat(marca.c_str(), &st) != 0) {
        // Only a mark that is really absent leaves the folder free.
        if (errno == ENOENT || errno == ENOTDIR) return d;
        d.tipo = Dono::Tipo::Ilegivel;
        return d;
    }
    // From here a mark exists, so every early return must report it as unreadable; Nenhum would
    // let pasta_da_conta claim the folder.
    d.tipo = Dono::Tipo::Ilegivel;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMarcaMaxima) return d;
    auto texto = ler_dentro(marca.parent_path(), marca);
    if (!texto || !util::is_valid_utf8(*texto)) return d;
    auto v = banco::json::parse(*texto);
    if (!v.ok() || !v->is_objeto()) return d;
    const std::string* conta = texto_em(*v, "conta");
    if (!conta || conta->empty()) return d;
    d.tipo = Dono::Tipo::Conta;
    d.conta = *conta;
    return d;
}

Res<std::pair<fs::path, bool>> pasta_da_conta(const fs::path& raiz, std::string_view id,
                                              const std::optional<std::string>& email) {
    // Two ids that share their first eight letters or digits collide on the short label; the long
    // label then gives the second account its own folder.
    const fs::path candidatas[3] = {raiz, pasta_irma(raiz, id), irma(raiz, rotulo_longo(id))};
    const fs::path* escolhida = nullptr;
    bool minha = false;
    for (const fs::path& c : candidatas) {
        const Dono d = dono(c);
        if (d.tipo == Dono::Tipo::Nenhum || (d.tipo == Dono::Tipo::Conta && d.conta == id)) {
            escolhida = &c;
            minha = d.tipo == Dono::Tipo::Conta;
            break;
        }
    }
    if (!escolhida) return falha(kNuvem, "não encontrei uma pasta livre para os dados desta conta");
    // A folder already owned is returned without a write, so its mark keeps the email recorded
    // when it was claimed.
    if (minha) return std::pair<fs::path, bool>(*escolhida, false);
    const fs::path banco = *escolhida / "banco";
    auto erro = [](const std::string& t) {
        return falha(kNuvem, "não consegui preparar a pasta de dados (" + t + ")");
    };
    auto p = criar_pastas(banco);
    if (!p.ok()) return erro(p.error());
    const std::string marca = "{\"conta\":" + txt(id) +
                              ",\"email\":" + (email ? txt(*email) : std::string("null")) + "}\n";
    // The folder must exist by now, because gravar_trocando does not create it. The temporary name
    // sits beside the mark so that the rename stays within one folder.
    auto g = gravar_trocando(banco / "conta.json.tmp", banco / "conta.json", marca);
    if (!g.ok()) return erro(g.error());
    return std::pair<fs::path, bool>(*escolhida, true);
}

Res<std::optional<Decisao>> entrada(const fs::path& raiz, const std::optional<std::string>& texto) {
    // A missing, blank or unparsable login is a success without a decision; an error is left for a
    // folder that could not be found or prepared.
    if (!texto || so_branco(*texto)) return std::optional<Decisao>();
    auto s = Sessao::ler(*texto);
    if (!s.ok()) return std::optional<Decisao>();
    auto p = pasta_da_conta(raiz, s->usuario, s->email);
    if (!p.ok()) return util::err(p.error());
    Decisao d;
    d.pasta = p->first;
    d.nova = p->second;
    d.usuario = s->usuario;
    d.email = s->email;
    return std::optional<Decisao>(std::move(d));
}

}  // namespace nucleo::conta::entrada
