// A queue shared fairly between client address groups: each group keeps its own first-come
// queue, and the next item is the oldest of the waiting group whose last turn is the longest
// ago; groups that had none (or none remembered) go first, in the order they came. A round in
// turns would make a newcomer wait for one item of every other waiting group, however many
// groups keep it full; by least recent turn it waits for none of those that were served since it
// last was. A group that sends many requests at once waits behind itself, and every waiting group
// is served before any group is served twice.
//
// The turns of groups with nothing waiting are remembered for the `lembrar` most recently served
// ones only. A group that is not remembered (new, or forgotten) takes the turn of the last group
// forgotten: it was served no later than that, if ever, and it goes after every group served
// since. Counting it as never served let a client holding more groups than are remembered put
// each of them, back as a newcomer, ahead of every remembered group, for ever. Groups of one
// wider network (an IPv4 /24, an IPv6 /48: prefixo_do_grupo) stand on their own up to `por_rede`
// of them known at once: past that, a newcomer of the network takes the place of the network's
// group remembered the longest, and starts from its turn, and while all of them wait it waits
// together with the network's other newcomers as the network. So one network cannot fill the
// table, nor take more turns than a few groups by changing groups. Not thread-safe; its users hold
// their own lock.
//
// Vagas below shares a few places of costly work (a password hash) the same way: at most `n` at
// once, and a free place goes to the waiting request of the group that held one least recently.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "contagem.hpp"

namespace velmora::servidor {

template <class T>
class FilaJusta {
public:
    explicit FilaJusta(std::size_t lembrar = 4096, std::size_t por_rede = 64)
        : lembrar_(lembrar), por_rede_(por_rede) {}
    FilaJusta(const FilaJusta&) = delete;
    FilaJusta& operator=(const FilaJusta&) = delete;

    void por(const std::string& grupo, T item) {
        auto it = grupos_.find(grupo);
        if (it == grupos_.end()) it = novo(grupo);
        auto& no = *it;
        Grupo& g = no.second;
        if (g.fila.empty()) {
            if (g.lembrado) desligar(no);
            g.chegada = ++chegadas_;
            prontos_.emplace(std::make_pair(g.vez, g.chegada), &no);
        }
        g.fila.push_back(std::move(item));
        ++n_;
    }
    bool vazia() const { return n_ == 0; }
    std::size_t tamanho() const { return n_; }
    // Groups known: those waiting and those whose turn is remembered.
    std::size_t grupos() const { return grupos_.size(); }

    // The oldest item of the waiting group with the least recent turn. Only when not vazia().
    T tirar() {
        No* no = prontos_.begin()->second;
        prontos_.erase(prontos_.begin());
        Grupo& g = no->second;
        T item = std::move(g.fila.front());
        g.fila.pop_front();
        --n_;
        g.vez = ++vezes_;
        if (!g.fila.empty()) {
            prontos_.emplace(std::make_pair(g.vez, g.chegada), no);
        } else {
            lembrados_.push_back(no);
            g.lugar = std::prev(lembrados_.end());
            g.lembrado = true;
            if (!g.rede.empty()) {
                auto& lista = redes_[g.rede].lembrados;
                lista.push_back(no);
                g.lugar_rede = std::prev(lista.end());
            }
            while (lembrados_.size() > lembrar_) {
                esquecida_ = std::max(esquecida_, lembrados_.front()->second.vez);
                esquecer(*lembrados_.front());
            }
        }
        return item;
    }

    // Calls f on every item, then forgets them all, turns included.
    template <class F>
    void esvaziar(F f) {
        for (auto& [grupo, g] : grupos_)
            for (auto& item : g.fila) f(item);
        grupos_.clear();
        prontos_.clear();
        lembrados_.clear();
        redes_.clear();
        n_ = 0;
    }

private:
    struct Grupo;
    using No = std::pair<const std::string, Grupo>;
    using Lugar = typename std::list<No*>::iterator;
    struct Grupo {
        std::deque<T> fila;
        std::uint64_t vez = 0;      // the number of its last turn (a new group's: see novo())
        std::uint64_t chegada = 0;  // when it last began to wait
        bool lembrado = false;      // nothing waiting, its turn kept in lembrados_
        Lugar lugar, lugar_rede;
        std::string rede;  // the network it stands on its own in; "" for none
    };
    // A network's groups on their own: how many, those remembered (oldest first), and the most
    // recent turn of those it forgot to make room.
    struct Rede {
        std::size_t n = 0;
        std::list<No*> lembrados;
        std::uint64_t piso = 0;
    };

    // Takes a remembered group off the lists of the remembered.
    void desligar(No& no) {
        Grupo& g = no.second;
        lembrados_.erase(g.lugar);
        if (!g.rede.empty()) redes_[g.rede].lembrados.erase(g.lugar_rede);
        g.lembrado = false;
    }

    // Forgets a remembered group.
    void esquecer(No& no) {
        desligar(no);
        if (!no.second.rede.empty()) {
            auto r = redes_.find(no.second.rede);
            if (r != redes_.end() && --r->second.n == 0) redes_.erase(r);
        }
        grupos_.erase(grupos_.find(no.first));
    }

    // The record of a group not known. Of a network with its share of groups on their own, the
    // one remembered the longest is forgotten to make room (its turn kept as the network's
    // floor, which the newcomer starts from); when all of them are waiting, the newcomer waits
    // as the network.
    typename std::unordered_map<std::string, Grupo>::iterator novo(const std::string& grupo) {
        std::string rede = prefixo_do_grupo(grupo);
        std::uint64_t vez = esquecida_;
        if (!rede.empty()) {
            Rede& r = redes_[rede];
            std::uint64_t piso = r.piso;
            if (r.n >= por_rede_ && !r.lembrados.empty()) {
                No& velho = *r.lembrados.front();
                piso = std::max(piso, velho.second.vez);
                esquecer(velho);
            }
            Rede& rr = redes_[rede];
            rr.piso = piso;
            vez = std::max(vez, rr.piso);
            if (rr.n >= por_rede_) {
                auto [it, criado] = grupos_.try_emplace(rede);
                if (criado) it->second.vez = vez;
                return it;
            }
            ++rr.n;
        }
        auto it = grupos_.try_emplace(grupo).first;
        it->second.vez = vez;
        it->second.rede = std::move(rede);
        return it;
    }

    std::size_t lembrar_, por_rede_;
    // Map nodes stay where they are while the map grows, so the lines below point at them.
    std::unordered_map<std::string, Grupo> grupos_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, No*> prontos_;  // by (turn, arrival)
    std::list<No*> lembrados_;  // groups with nothing waiting, by turn, oldest first
    std::unordered_map<std::string, Rede> redes_;
    std::uint64_t vezes_ = 0, chegadas_ = 0;
    std::uint64_t esquecida_ = 0;  // the turn of the last group forgotten
    std::size_t n_ = 0;
};

// At most n holders at once; a caller waits for a place, and a freed place goes to the waiting
// caller whose group held one least recently. Thread-safe.
class Vagas {
public:
    explicit Vagas(int n, std::size_t lembrar = 4096) : livres_(n < 1 ? 1 : n), fila_(lembrar) {}

    // A place held until the object goes.
    class Vaga {
    public:
        explicit Vaga(Vagas& v) : v_(&v) {}
        Vaga(Vaga&& o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
        Vaga(const Vaga&) = delete;
        Vaga& operator=(const Vaga&) = delete;
        Vaga& operator=(Vaga&&) = delete;
        ~Vaga() {
            if (v_) v_->soltar();
        }

    private:
        Vagas* v_;
    };

    // Waits for a place for the group.
    Vaga esperar(const std::string& grupo) {
        Espera e;
        std::unique_lock lk(m_);
        fila_.por(grupo, &e);
        distribuir();
        cv_.wait(lk, [&] { return e.pronta; });
        return Vaga(*this);
    }

    // Callers waiting (for tests and benchmarks).
    std::size_t esperando() {
        std::lock_guard g(m_);
        return fila_.tamanho();
    }

private:
    struct Espera {
        bool pronta = false;
    };
    void soltar() {
        {
            std::lock_guard g(m_);
            ++livres_;
            distribuir();
        }
        cv_.notify_all();
    }
    // Under m_: free places go to the waiting callers in their order.
    void distribuir() {
        while (livres_ > 0 && !fila_.vazia()) {
            --livres_;
            fila_.tirar()->pronta = true;
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    int livres_;
    FilaJusta<Espera*> fila_;
};

}  // namespace velmora::servidor
