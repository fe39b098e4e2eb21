// Counters of failures and probes in fixed time windows, keyed by text ("the failed sign-ins of
// this address in the last 15 minutes"). They live in memory: a restart forgets them, which only
// ever gives a client a fresh allowance. The table is bounded: past a size, expired entries go,
// and past twice that size everything goes rather than let a flood of keys grow it. An attempt
// whose check is slow (a password hash) reserves its count before the check, so attempts sent at
// once cannot all pass a limit that each of them alone would see as not reached; one that turns
// out right gives its reservation back.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::servidor {

class Contagem {
public:
    // The count under the key in the window that is open at `agora` (seconds).
    int valor(const std::string& chave, std::int64_t agora, std::int64_t janela);
    // Adds one; a key whose window closed starts a new one at `agora`.
    void somar(const std::string& chave, std::int64_t agora, std::int64_t janela);
    void zerar(const std::string& chave);
    // Adds one to every key when each is below its limit, all under one lock; false, with
    // nothing added, when any is not.
    bool reservar(const std::vector<std::pair<std::string, int>>& chaves, std::int64_t agora,
                  std::int64_t janela);
    // Takes back one added in the window that is open at `agora`.
    void soltar(const std::string& chave, std::int64_t agora, std::int64_t janela);

private:
    struct Janela {
        int n = 0;
        std::int64_t inicio = 0;
        std::int64_t fim = 0;
    };
    void limpar(std::int64_t agora);
    std::mutex m_;
    std::unordered_map<std::string, Janela> mapa_;
};

}  // namespace velmora::servidor
