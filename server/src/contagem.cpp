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

Contagem::Contagem(std::size_t capacidade, std::size_t grupos_por_prefixo)
    : capacidade_(std::max<std::size_t>(1, capacidade)),
      grupos_por_prefixo_(std::max<std::size_t>(1, grupos_por_prefixo)) {}

Contagem::Contador* Contagem::achar(std::string_view chave) {
    auto it = mapa_.find(chave);
    return it == mapa_.end() ? nullptr : &*it->second;
}

int Contagem::aberto(const Contador* c, std::int64_t agora, std::int64_t janela) {
    return c && agora < c->inicio + janela ? c->n : 0;
}

void Contagem::apagar(Fila::iterator it) {
    mapa_.erase(std::string_view(it->chave));
    (it->repetido ? repetidos_ : unicos_).erase(it);
}

void Contagem::abrir_espaco(std::int64_t agora, std::size_t novos) {
    for (Fila* f : {&unicos_, &repetidos_})
        for (int i = 0; i < kVencidosPorChamada && !f->empty() && f->front().fim <= agora; ++i)
            apagar(f->begin());
    while (!mapa_.empty() && mapa_.size() + novos > capacidade_)
        apagar(unicos_.empty() ? repetidos_.begin() : unicos_.begin());
}

int Contagem::valor(const std::string& chave, std::int64_t agora, std::int64_t janela) {
    std::lock_guard g(m_);
    return aberto(achar(chave), agora, janela);
}

void Contagem::somar(const std::string& chave, std::int64_t agora, std::int64_t janela) {
    reservar({{chave, std::numeric_limits<int>::max()}}, agora, janela);
}

bool Contagem::reservar(const std::vector<std::pair<std::string, int>>& chaves, std::int64_t agora,
                        std::int64_t janela, std::vector<int>* antes) {
    std::lock_guard g(m_);
    if (antes) antes->clear();
    for (const auto& [chave, limite] : chaves) {
        const int n = aberto(achar(chave), agora, janela);
        if (n >= limite) return false;
        if (antes) antes->push_back(n);
    }
    for (const auto& kv : chaves) {
        Fila::iterator it;
        if (auto m = mapa_.find(kv.first); m != mapa_.end()) {
            it = m->second;
        } else {
            abrir_espaco(agora, 1);
            unicos_.push_back(Contador{kv.first, 0, agora, agora + janela, false});
            it = std::prev(unicos_.end());
            mapa_.emplace(std::string_view(it->chave), it);
        }
        if (it->n == 0 || agora >= it->inicio + janela) {
            // A new window: back to the end of the line of counters added to once.
            it->n = 0;
            it->inicio = agora;
            it->fim = agora + janela;
            unicos_.splice(unicos_.end(), it->repetido ? repetidos_ : unicos_, it);
            it->repetido = false;
        }
        if (++it->n == 2 && !it->repetido) {
            repetidos_.splice(repetidos_.end(), unicos_, it);
            it->repetido = true;
        }
    }
    return true;
}

void Contagem::soltar(const std::string& chave, std::int64_t agora, std::int64_t janela) {
    std::lock_guard g(m_);
    Contador* c = achar(chave);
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
    if (auto p = por_prefixo_.find(prefixo);
        p != por_prefixo_.end() && p->second >= grupos_por_prefixo_)
        return prefixo;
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
