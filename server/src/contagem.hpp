// Counters of failures and probes in fixed time windows, keyed by text ("the failed sign-ins of
// this address in the last 15 minutes"). They live in memory: a restart forgets them, which only
// ever gives a client a fresh allowance. An attempt whose check is slow (a password hash)
// reserves its count before the check, so attempts sent at once cannot all pass a limit that
// each of them alone would see as not reached; one that turns out right gives its reservation
// back. Counters kept per account, which any address may add to, are not here (the server keeps
// them in its database): every counter here is one client network's.
//
// A counter lives until its window closes, so one that refuses someone does so until its lock
// ends: nothing ever makes room by forgetting a live counter. The table holds at most
// `capacidade` counters, and a network (an IPv4 /24, an IPv6 /48) at most `por_rede` of them; a
// reservation that needs a new counter past either bound is refused like one past its limit.
// So a flood of new keys is refused, first to the networks sending it, and never lifts a lock.
// Counters stand in the order their windows began: closed ones leave from the front, a few at
// each call, and all of them at once before a reservation would be refused for room.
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
    // The server's bounds: counters (and groups) kept, groups of one network counted on their
    // own, and counters of one network.
    static constexpr std::size_t kCapacidade = 200000, kGruposPorPrefixo = 64, kPorRede = 2048;

    explicit Contagem(std::size_t capacidade = kCapacidade,
                      std::size_t grupos_por_prefixo = kGruposPorPrefixo,
                      std::size_t por_rede = kPorRede);

    // The text a client address group stands for in counter keys: the group itself, or its
    // wider prefix ("127.0.5.0/24", "v6:20010db80001/48") once that prefix has its share of
    // groups counted on their own. Each call is a sighting that keeps the group's place `janela`
    // seconds more.
    std::string origem(const std::string& grupo, std::int64_t agora, std::int64_t janela);

    // The count under the key in the window that is open at `agora` (seconds).
    int valor(const std::string& chave, std::int64_t agora, std::int64_t janela);
    // Adds one; a key whose window closed starts a new one at `agora`. False when a new counter
    // found no room.
    bool somar(const std::string& chave, std::int64_t agora, std::int64_t janela,
               const std::string& rede = "");
    void zerar(const std::string& chave);
    // Adds one to every key when each is below its limit and the new counters have room, all
    // under one lock; false, with nothing added, otherwise. The keys are of the client network
    // `rede` (prefixo_do_grupo(); "" counts only against the whole table). `antes`, when given,
    // receives each key's count before the call (so a key without a limit is read and counted at
    // once).
    bool reservar(const std::vector<std::pair<std::string, int>>& chaves, std::int64_t agora,
                  std::int64_t janela, std::vector<int>* antes = nullptr,
                  const std::string& rede = "");
    // Takes back one added in the window that is open at `agora`.
    void soltar(const std::string& chave, std::int64_t agora, std::int64_t janela);

    // Counters kept, and groups remembered by origem() (for tests).
    std::size_t tamanho();
    std::size_t grupos();

private:
    struct Contador {
        std::string chave, rede;
        int n = 0;
        std::int64_t inicio = 0, fim = 0;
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
    // Drops up to `quantos` counters whose window closed, from the front of the line.
    void vencer(std::int64_t agora, std::size_t quantos);
    // Whether `novos` more counters of the network fit.
    bool cabem(const std::string& rede, std::size_t novos) const;
    void esquecer_grupo(Vistos::iterator it);

    std::mutex m_;
    const std::size_t capacidade_, grupos_por_prefixo_, por_rede_max_;
    // The counters in the order their windows began; the map's keys view the counters' own
    // texts.
    Fila fila_;
    std::unordered_map<std::string_view, Fila::iterator> mapa_;
    std::unordered_map<std::string, std::size_t> por_rede_;  // counters kept per network
    // Groups by their last sighting, oldest first, and how many each prefix holds.
    Vistos vistos_;
    std::unordered_map<std::string_view, Vistos::iterator> por_grupo_;
    std::unordered_map<std::string, std::size_t> por_prefixo_;
};

// The wider prefix a client address group belongs to, or "" for a text that is no group.
std::string prefixo_do_grupo(std::string_view grupo);

}  // namespace velmora::servidor
