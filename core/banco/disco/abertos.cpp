// The table of open databases and the open, close and append steps that work on it.
#include "banco/disco/abertos.h"

#include "banco/disco/codigo.h"

namespace nucleo::banco::disco {

namespace {

struct Tabela {
    std::mutex trava;
    std::map<std::string, std::unique_ptr<Aberto>, std::less<>> abertos;
};

Tabela& tabela() {
    // Never destroyed: callers may still come in while static objects are torn down.
    static Tabela* t = new Tabela;
    return *t;
}

}  // namespace

std::mutex& trava_abertos() { return tabela().trava; }

// The pointer is good only while the lock is held, since closing or replacing the key destroys the
// database.
Aberto* achar(std::string_view chave) {
    auto& m = tabela().abertos;
    auto it = m.find(chave);
    return it == m.end() ? nullptr : it->second.get();
}

// The lock is held while the disk is read, so two callers cannot both open the same key. A failed
// open leaves the table unchanged.
Res<bool> abrir_pasta(const std::string& pasta) {
    std::lock_guard<std::mutex> g(trava_abertos());
    if (Aberto* a = achar(pasta)) return a->banco.vazio();
    auto r = Disco::abrir(pasta);
    if (!r.ok()) return util::err(std::move(r.error()));
    auto a = std::make_unique<Aberto>();
    a->banco = std::move(r->first);
    a->disco = std::move(r->second);
    // Read now because the next line moves the database into the table.
    const bool vazio = a->banco.vazio();
    tabela().abertos.emplace(pasta, std::move(a));
    return vazio;
}

// The image is decoded before the lock is taken, so a bad one leaves any database already under
// that name in place.
Res<void> abrir_memoria(const std::string& nome,
                        std::optional<std::span<const std::uint8_t>> foto) {
    auto a = std::make_unique<Aberto>();
    if (foto) {
        auto lido = de_bytes(*foto);
        if (!lido.ok()) return util::err(std::move(lido.error()));
        a->banco = std::move(*lido);
    }
    // Outlives the locked block, so a replaced database is destroyed after the mutex is released.
    // For a new name it stays null.
    std::unique_ptr<Aberto> antigo;
    {
        std::lock_guard<std::mutex> g(trava_abertos());
        auto& slot = tabela().abertos[nome];
        antigo = std::move(slot);
        slot = std::move(a);
    }
    return {};
}

void fechar(std::string_view chave) {
    // Declared before the guard and therefore destroyed after it: the entry leaves the table under
    // the lock.
    std::unique_ptr<Aberto> antigo;
    std::lock_guard<std::mutex> g(trava_abertos());
    auto& m = tabela().abertos;
    auto it = m.find(chave);
    if (it == m.end()) return;
    antigo = std::move(it->second);
    m.erase(it);
}

Res<void> gravar_entradas(Aberto& a, const std::vector<Entrada>& entradas) {
    if (!a.disco) return {};
    return a.disco->gravar(a.banco, entradas);
}

}  // namespace nucleo::banco::disco
