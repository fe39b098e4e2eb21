// A queue shared fairly between client address groups: each group keeps its own first-come
// queue, and the groups take turns, one item each, in the order they first had something
// waiting. A group that sends many requests at once therefore waits behind itself, not in front
// of everyone else: a newcomer's request is served after at most one of each other waiting
// group's. Not thread-safe; the front uses it under its own lock.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

namespace velmora::servidor {

template <class T>
class FilaJusta {
public:
    void por(const std::string& grupo, T item) {
        auto [it, novo] = filas_.try_emplace(grupo);
        if (novo || it->second.empty()) rodada_.push_back(grupo);
        it->second.push_back(std::move(item));
        ++n_;
    }
    bool vazia() const { return n_ == 0; }
    std::size_t tamanho() const { return n_; }
    // The oldest item of the group whose turn it is; the group goes to the end of the round.
    // Only when not vazia().
    T tirar() {
        std::string grupo = std::move(rodada_.front());
        rodada_.pop_front();
        auto it = filas_.find(grupo);
        T item = std::move(it->second.front());
        it->second.pop_front();
        --n_;
        if (it->second.empty())
            filas_.erase(it);
        else
            rodada_.push_back(std::move(grupo));
        return item;
    }
    // Calls f on every item, then forgets them all.
    template <class F>
    void esvaziar(F f) {
        for (auto& [grupo, fila] : filas_)
            for (auto& item : fila) f(item);
        filas_.clear();
        rodada_.clear();
        n_ = 0;
    }

private:
    std::unordered_map<std::string, std::deque<T>> filas_;
    std::deque<std::string> rodada_;
    std::size_t n_ = 0;
};

}  // namespace velmora::servidor
