// The front's rules about who gets in and who keeps a place, as plain functions over numbers so
// they can be checked by table:
//   - a client address counts by its group: an IPv4 address alone, an IPv6 address by its /64
//     (one home or office network usually holds a whole /64, so counting single addresses would
//     let one machine open thousands of connections), an IPv4-mapped IPv6 address as IPv4;
//   - a new connection of a group gets in below the per-group cap and, once the open
//     connections reach the share kept back at the end of the total, only when its group holds
//     fewer than a few: so groups that each hold many cannot fill the server and lock out one
//     that holds none;
//   - a transfer keeps its place only at a minimum pace: after its first window, every window
//     must bring at least the minimum rate's bytes (one byte every few seconds resets no clock).
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>

#include "servidor.hpp"

namespace velmora::servidor {

// The address as text ("127.0.0.1", "2001:db8::1"); "" for another family.
std::string endereco_de(const sockaddr* a, socklen_t n);
// The group the address counts in: the IPv4 address, or "v6:" and the first 64 bits in hex.
std::string grupo_de(const sockaddr* a, socklen_t n);

// Whether a new connection is let in, given the connections open in all and those of its group.
bool admitir(int abertas, int do_grupo, const Limites& l);

// The pace of one transfer. Samples of the running byte count are kept at most one a second;
// the transfer is slow when it started at least a window ago and the bytes of the last window
// are fewer than the window's share of the minimum rate.
class Ritmo {
public:
    void comecar(std::int64_t t_ms);
    void amostrar(std::int64_t t_ms, std::uint64_t total);
    bool lento(std::int64_t t_ms, std::uint64_t total, std::int64_t janela_ms,
               std::uint64_t bytes_por_s) const;

private:
    struct Amostra {
        std::int64_t t = 0;
        std::uint64_t total = 0;
    };
    // Enough for a window of up to 60 s at one sample a second.
    std::array<Amostra, 64> amostras_{};
    std::size_t n_ = 0, inicio_ = 0;
};

}  // namespace velmora::servidor
