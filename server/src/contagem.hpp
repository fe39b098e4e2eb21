// Counters of failures and probes in fixed time windows, keyed by text ("the failed sign-ins of
// this address in the last 15 minutes"). They live in memory: a restart forgets them, which only
// ever gives a client a fresh allowance. An attempt whose check is slow (a password hash)
// reserves its count before the check, so attempts sent at once cannot all pass a limit that
// each of them alone would see as not reached; one that turns out right gives its reservation
// back.
//
// The table holds at most `capacidade` counters, and every call costs a few hash look-ups
// whatever its size: a flood of one request from each of very many addresses must neither slow
// every reservation down nor make room by forgetting the counters that hold someone back. So a
// counter that was added to once stands in line apart from one that was added to more than once;
// expired counters leave from the front of their line a few at each call, and when the table is
// full the oldest counter of one count goes first, one of more only when there is none. Limits
// are all above one, so the flood's counters go before any that refuses someone.
//
// Client addresses are counted by group (an IPv4 address, an IPv6 /64), and a network that holds
// many of them would get an allowance per group. origem() bounds that: of one wider prefix (an
// IPv4 /24, an IPv6 /48) at most `grupos_por_prefixo` groups seen in the last window count on
// their own; the others count together as the prefix. A group seen again keeps its place for one
// more window, so while any counter of it is open it counts as itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::servidor {

class Contagem {
public:
    // The server's bounds: counters (and groups) kept, and groups of one network counted on
    // their own.
    static constexpr std::size_t kCapacidade = 200000, kGruposPorPrefixo = 64;

    explicit Contagem(std::size_t capacidade = kCapacidade,
                      std::size_t grupos_por_prefixo = kGruposPorPrefixo);

    // The text a client address group stands for in counter keys: the group itself, or its
    // wider prefix ("127.0.5.0/24", "v6:20010db80001/48") once that prefix has its share of
    // groups counted on their own. Each call is a sighting that keeps the group's place `janela`
    // seconds more.
    std::string origem(const std::string& grupo, std::int64_t agora, std::int64_t janela);

    // The count under the key in the window that is open at `agora` (seconds).
    int valor(const std::string& chave, std::int64_t agora, std::int64_t janela);
    // Adds one; a key whose window closed starts a new one at `agora`.
    void somar(const std::string& chave, std::int64_t agora, std::int64_t janela);
    void zerar(const std::string& chave);
    // Adds one to every key when each is below its limit, all under one lock; false, with
    // nothing added, when any is not. `antes`, when given, receives each key's count before the
    // call (so a key without a limit is read and counted at once).
    bool reservar(const std::vector<std::pair<std::string, int>>& chaves, std::int64_t agora,
                  std::int64_t janela, std::vector<int>* antes = nullptr);
    // Takes back one added in the window that is open at `agora`.
    void soltar(const std::string& chave, std::int64_t agora, std::int64_t janela);

    // Counters kept, and groups remembered by origem() (for tests).
    std::size_t tamanho();
    std::size_t grupos();

private:
    struct Contador {
        std::string chave;
        int n = 0;
        std::int64_t inicio = 0, fim = 0;
        bool repetido = false;  // in repetidos_ (added to more than once in its window)
    };
    using Fila = std::list<Contador>;
    struct Visto {
        std::string grupo, prefixo;
        std::int64_t ate = 0;
    };
    using Vistos = std::list<Visto>;

    Contador* achar(std::string_view chave);  // nullptr when not kept
    // The counter's count in the window open at `agora`; 0 for none.
    static int aberto(const Contador* c, std::int64_t agora, std::int64_t janela);
    void apagar(Fila::iterator it);
    // Makes room for `novos` counters: a few expired ones go, then, past the capacity, the
    // oldest of the lines in turn.
    void abrir_espaco(std::int64_t agora, std::size_t novos);
    void esquecer_grupo(Vistos::iterator it);

    std::mutex m_;
    const std::size_t capacidade_, grupos_por_prefixo_;
    // Each line in the order its counters began (or were added to a second time); the map's
    // keys view the counters' own texts.
    Fila unicos_, repetidos_;
    std::unordered_map<std::string_view, Fila::iterator> mapa_;
    // Groups by their last sighting, oldest first, and how many each prefix holds.
    Vistos vistos_;
    std::unordered_map<std::string_view, Vistos::iterator> por_grupo_;
    std::unordered_map<std::string, std::size_t> por_prefixo_;
};

// The wider prefix a client address group belongs to, or "" for a text that is no group.
std::string prefixo_do_grupo(std::string_view grupo);

}  // namespace velmora::servidor
