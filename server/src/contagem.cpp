// Windowed counters: see contagem.hpp.
#include "contagem.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace velmora::servidor {

namespace {
// Expired counters (and lapsed groups) dropped from the front of a line per call: more than a
// call adds, so they never pile up, and never a long walk at once.
constexpr int kVencidosPorChamada = 4;
}  // namespace

// Counts events per key in time windows and decides under which text a client group is counted.
// reservar() does the adding, for somar() too: it checks limits, then room, and only then changes
// a count. fila_ and vistos_ own the records, while mapa_ and por_grupo_ find them through views
// of the records' own strings, so a record must stay put while indexed. The public methods take
// m_, which is not recursive; the private helpers expect it held.
std::string prefixo_do_grupo(std::string_view grupo) {
    if (grupo.rfind("v6:", 0) == 0) {
        // "v6:" and 16 hex digits (a /64): the first 12 are the /48.
        if (grupo.size() != 19) return "";
        return std::string(grupo.substr(0, 15)) + "/48";
    }
    // An IPv4 address: its first three numbers are the /24.
    const std::size_t ponto = grupo.rfind('.');
    if (ponto == std::string_view::npos || std::count(grupo.begin(), grupo.end(), '.') != 3)
        return "";
    return std::string(grupo.substr(0, ponto)) + ".0/24";
}

Contagem::Contagem(std::size_t capacidade, std::size_t grupos_por_prefixo, std::size_t por_rede)
    : capacidade_(std::max<std::size_t>(1, capacidade)),
      grupos_por_prefixo_(std::max<std::size_t>(1, grupos_por_prefixo)),
      por_rede_max_(std::max<std::size_t>(1, por_rede)) {}

Contagem::Contador* Contagem::achar(std::string_view chave) {
    auto it = mapa_.find(chave);
    return it == mapa_.end() ? nullptr : &*it->second;
}

// The end is exclusive: with inicio 1000 and janela 900, the count stands at 1899 and reads 0 at
// 1900, even while the counter is still stored.
int Contagem::aberto(const Contador* c, std::int64_t agora, std::int64_t janela) {
    return c && agora < c->inicio + janela ? c->n : 0;
}

void Contagem::apagar(Fila::iterator it) {
    if (!it->rede.empty()) {
        auto r = por_rede_.find(it->rede);
        if (r != por_rede_.end() && --r->second == 0) por_rede_.erase(r);
    }
    // The map entry goes first because its key views the text inside the list node. Erasing the
    // node before it would leave a dangling key.
    mapa_.erase(std::string_view(it->chave));
    fila_.erase(it);
}

void Contagem::vencer(std::int64_t agora, std::size_t quantos) {
    for (std::size_t i = 0; i < quantos && !fila_.empty() && fila_.front().fim <= agora; ++i)
        apagar(fila_.begin());
}

bool Contagem::cabem(const std::string& rede, std::size_t novos) const {
    if (mapa_.size() + novos > capacidade_) return false;
    if (rede.empty()) return true;
    auto r = por_rede_.find(rede);
    return (r == por_rede_.end() ? 0 : r->second) + novos <= por_rede_max_;
}

int Contagem::valor(const std::string& chave, std::int64_t agora, std::int64_t janela) {
    std::lock_guard g(m_);
    return aberto(achar(chave), agora, janela);
}

bool Contagem::somar(const std::string& chave, std::int64_t agora, std::int64_t janela,
                     const std::string& rede) {
    // With the largest int as limit, a refusal means lack of room, or a count that one more would
    // overflow. No lock is taken here, since reservar() takes it.
    return reservar({{chave, std::numeric_limits<int>::max()}}, agora, janela, nullptr, rede);
}

bool Contagem::reservar(const std::vector<std::pair<std::string, int>>& chaves, std::int64_t agora,
                        std::int64_t janela, std::vector<int>* antes, const std::string& rede) {
    std::lock_guard g(m_);
    if (antes) antes->clear();
    std::size_t novos = 0;
    for (const auto& [chave, limite] : chaves) {
        const Contador* c = achar(chave);
        const int n = aberto(c, agora, janela);
        // Nothing has been added yet, so returning needs no undo; antes then holds only the counts
        // of the keys before this one.
        if (n >= limite) return false;
        if (antes) antes->push_back(n);
        if (!c || c->fim <= agora) ++novos;  // a closed one may go to make room
    }
    if (novos > 0) {
        vencer(agora, kVencidosPorChamada);
        if (!cabem(rede, novos)) {
            // Every closed window goes before a reservation is refused for room.
            vencer(agora, fila_.size());
            if (!cabem(rede, novos)) return false;
        }
    }
    for (const auto& kv : chaves) {
        Fila::iterator it;
        if (auto m = mapa_.find(kv.first); m != mapa_.end()) {
            it = m->second;
        } else {
            fila_.push_back(Contador{kv.first, rede, 0, agora, agora + janela});
            it = std::prev(fila_.end());
            mapa_.emplace(std::string_view(it->chave), it);
            if (!rede.empty()) ++por_rede_[rede];
        }
        // A count released down to 0 also starts afresh: begun at 1000 with janela 900, released,
        // then used at 1500, it now ends at 2400. The splice keeps the order by start and leaves
        // iterators and key views valid.
        if (it->n == 0 || agora >= it->inicio + janela) {
            // A new window: to the end of the line.
            it->n = 0;
            it->inicio = agora;
            it->fim = agora + janela;
            fila_.splice(fila_.end(), fila_, it);
        }
        ++it->n;
    }
    return true;
}

void Contagem::soltar(const std::string& chave, std::int64_t agora, std::int64_t janela) {
    std::lock_guard g(m_);
    Contador* c = achar(chave);
    // The test keeps the count from going below 0 and ignores a release that comes after its
    // window closed. A counter at 0 keeps its place in the table.
    if (aberto(c, agora, janela) > 0) --c->n;
}

void Contagem::zerar(const std::string& chave) {
    std::lock_guard g(m_);
    if (auto m = mapa_.find(chave); m != mapa_.end()) apagar(m->second);
}

void Contagem::esquecer_grupo(Vistos::iterator it) {
    auto p = por_prefixo_.find(it->prefixo);
    if (p != por_prefixo_.end() && --p->second == 0) por_prefixo_.erase(p);
    por_grupo_.erase(std::string_view(it->grupo));
    vistos_.erase(it);
}

std::string Contagem::origem(const std::string& grupo, std::int64_t agora, std::int64_t janela) {
    std::lock_guard g(m_);
    for (int i = 0; i < kVencidosPorChamada && !vistos_.empty() && vistos_.front().ate <= agora;
         ++i)
        esquecer_grupo(vistos_.begin());
    if (auto it = por_grupo_.find(grupo); it != por_grupo_.end()) {
        it->second->ate = agora + janela;
        vistos_.splice(vistos_.end(), vistos_, it->second);
        return grupo;
    }
    std::string prefixo = prefixo_do_grupo(grupo);
    if (prefixo.empty()) return grupo;
    // With a share of 64, a 65th new group gets the prefix back and is not remembered, while
    // groups already known returned above.
    if (auto p = por_prefixo_.find(prefixo);
        p != por_prefixo_.end() && p->second >= grupos_por_prefixo_)
        return prefixo;
    // Unlike counters, a group may be forgotten early to make room. This comes before the
    // increment because it can erase the entry of this same prefix.
    if (vistos_.size() >= capacidade_) esquecer_grupo(vistos_.begin());
    ++por_prefixo_[prefixo];
    vistos_.push_back(Visto{grupo, std::move(prefixo), agora + janela});
    por_grupo_.emplace(std::string_view(vistos_.back().grupo), std::prev(vistos_.end()));
    return grupo;
}

std::size_t Contagem::tamanho() {
    std::lock_guard g(m_);
    return mapa_.size();
}

std::size_t Contagem::grupos() {
    std::lock_guard g(m_);
    return vistos_.size();
}

}  // namespace velmora::servidor
