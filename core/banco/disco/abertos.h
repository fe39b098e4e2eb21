// The process-wide table of open databases, `ABERTOS`: one mutex over a map from key text (the
// folder path exactly as the caller gave it, or the chosen name of an in-memory database) to the
// open database. Every access to any open database, reading or writing, file work included, holds
// the mutex for the whole operation.
//
// `com` is the one way to change an open database: under the mutex it starts the store's undo
// log, runs the change, and appends the entries the change returned to the journal; if the change
// or the append fails, the undo log puts the store back, so memory never holds a change the
// journal lacks. An in-memory database has no journal and keeps what a failing change applied
// before its failure.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "banco/banco.h"
#include "banco/disco/disco.h"

namespace nucleo::banco::disco {

struct Aberto {
    std::unique_ptr<Disco> disco;  // absent for an in-memory database
    Banco banco;
};

// The table's lock, and a lookup that must be called with it held.
std::mutex& trava_abertos();
Aberto* achar(std::string_view chave);

// Opens the folder database at `pasta` (or finds it open); true when it holds no collection and
// no meta value.
Res<bool> abrir_pasta(const std::string& pasta);
// Registers an in-memory database, empty or read from a snapshot image, replacing the key.
Res<void> abrir_memoria(const std::string& nome, std::optional<std::span<const std::uint8_t>> foto);
// Removes the key and closes its files; an unknown key is ignored.
void fechar(std::string_view chave);

// Appends entries of a change already applied to `a.banco` (with the lock held). Fails without
// touching the journal when the folder is read-only.
Res<void> gravar_entradas(Aberto& a, const std::vector<Entrada>& entradas);

// The result of a change: its value plus the entries it produced.
template <class T>
struct Feito {
    T valor;
    std::vector<Entrada> entradas;
};

// Runs `mudar(Banco&) -> Res<Feito<T>>` on the open database `chave` as one all-or-nothing change.
template <class F>
auto com(std::string_view chave, F&& mudar) -> Res<decltype(mudar(std::declval<Banco&>())->valor)> {
    using T = decltype(mudar(std::declval<Banco&>())->valor);
    std::lock_guard<std::mutex> g(trava_abertos());
    Aberto* a = achar(chave);
    if (!a) return util::err(Erro::nao_aberto());
    if (a->disco && !a->disco->travado()) return util::err(Erro::disco(kSomenteLeitura));
    if (a->disco) a->banco.iniciar();
    try {
        auto r = mudar(a->banco);
        if (!r.ok()) {
            a->banco.desfazer();
            return util::err(std::move(r.error()));
        }
        auto g2 = gravar_entradas(*a, r->entradas);
        if (!g2.ok()) {
            a->banco.desfazer();
            return util::err(std::move(g2.error()));
        }
        a->banco.concluir();
        return T(std::move(r->valor));
    } catch (...) {
        // Out of memory or a length beyond the formats: nothing of the change stays.
        a->banco.desfazer();
        throw;
    }
}

// Runs `ler(const Banco&) -> T` on the open database `chave` under the lock.
template <class F>
auto consultar(std::string_view chave, F&& ler)
    -> Res<decltype(ler(std::declval<const Banco&>()))> {
    std::lock_guard<std::mutex> g(trava_abertos());
    const Aberto* a = achar(chave);
    if (!a) return util::err(Erro::nao_aberto());
    return ler(static_cast<const Banco&>(a->banco));
}

}  // namespace nucleo::banco::disco
