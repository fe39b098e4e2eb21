// Windowed counters: see contagem.hpp.
#include "contagem.hpp"

#include <limits>

namespace velmora::servidor {

namespace {
constexpr std::size_t kLimpar = 100000;
}  // namespace

int Contagem::valor(const std::string& chave, std::int64_t agora, std::int64_t janela) {
    std::lock_guard g(m_);
    auto it = mapa_.find(chave);
    if (it == mapa_.end() || agora >= it->second.inicio + janela) return 0;
    return it->second.n;
}

void Contagem::somar(const std::string& chave, std::int64_t agora, std::int64_t janela) {
    reservar({{chave, std::numeric_limits<int>::max()}}, agora, janela);
}

bool Contagem::reservar(const std::vector<std::pair<std::string, int>>& chaves,
                        std::int64_t agora, std::int64_t janela) {
    std::lock_guard g(m_);
    for (const auto& [chave, limite] : chaves) {
        auto it = mapa_.find(chave);
        if (it != mapa_.end() && agora < it->second.inicio + janela && it->second.n >= limite)
            return false;
    }
    if (mapa_.size() >= kLimpar) limpar(agora);
    for (const auto& kv : chaves) {
        Janela& j = mapa_[kv.first];
        if (j.n == 0 || agora >= j.inicio + janela) j = Janela{0, agora, agora + janela};
        ++j.n;
    }
    return true;
}

void Contagem::soltar(const std::string& chave, std::int64_t agora, std::int64_t janela) {
    std::lock_guard g(m_);
    auto it = mapa_.find(chave);
    if (it != mapa_.end() && agora < it->second.inicio + janela && it->second.n > 0)
        --it->second.n;
}

void Contagem::zerar(const std::string& chave) {
    std::lock_guard g(m_);
    mapa_.erase(chave);
}

void Contagem::limpar(std::int64_t agora) {
    for (auto it = mapa_.begin(); it != mapa_.end();)
        it = agora >= it->second.fim ? mapa_.erase(it) : std::next(it);
    if (mapa_.size() >= 2 * kLimpar) mapa_.clear();
}

}  // namespace velmora::servidor
