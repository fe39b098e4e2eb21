// The front's rules about who gets in and who keeps a place, as plain functions over numbers so
// they can be checked by table:
//   - a client address counts by its group: an IPv4 address alone, an IPv6 address by its /64
//     (one home or office network usually holds a whole /64, so counting single addresses would
//     let one machine open thousands of connections), an IPv4-mapped IPv6 address as IPv4;
//   - a new connection of a group gets in below the per-group cap and, once the open
//     connections reach the share kept back at the end of the total, only when its group holds
//     fewer than a few: so groups that each hold many cannot fill the server and lock out one
//     that holds none;
//   - when every place is taken, a connection that would get in with one place more takes the
//     place of the connection idle the longest (kept-alive connections that send nothing must
//     not keep new clients out);
//   - a body held in memory gets in while its announced length fits its address group's share
//     of the budget of such bodies, and its bytes are set aside as they arrive while they fit
//     the budget; only small bodies (a sign-in's) may take the last part of the budget, so large
//     ones cannot keep anyone from signing in;
//   - a body must arrive whole by a deadline that grows with its announced length;
//   - a transfer keeps its place only at a minimum pace: after its first window, every window
//     must bring at least the minimum rate's bytes (one byte every few seconds resets no clock);
//     and a body whose last window's pace would not bring the rest by its deadline need not
//     hold its place until then.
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

// Whether a new connection that admitir() refuses gets in by closing an idle one.
bool admitir_no_lugar_de_ociosa(int abertas, int do_grupo, const Limites& l);

// Whether a body of n bytes may be held in memory, given the bytes held by all and by its group.
bool cabe_na_memoria(std::uint64_t em_uso, std::uint64_t do_grupo, std::uint64_t n,
                     const Limites& l);
// The same for n more bytes of a body announced `anunciado` long (which decides whether it may
// take the budget's last part).
bool cabe_na_memoria(std::uint64_t em_uso, std::uint64_t do_grupo, std::uint64_t n,
                     std::uint64_t anunciado, const Limites& l);

// The time a body of n announced bytes has to arrive whole, in milliseconds.
std::int64_t prazo_do_corpo(std::uint64_t n, const Limites& l);

// The pace of one transfer. Samples of the running byte count are kept at most one a second;
// the transfer is slow when it started at least a window ago and the bytes of the last window
// are fewer than the window's share of the minimum rate.
class Ritmo {
public:
    void comecar(std::int64_t t_ms);
    void amostrar(std::int64_t t_ms, std::uint64_t total);
    bool lento(std::int64_t t_ms, std::uint64_t total, std::int64_t janela_ms,
               std::uint64_t bytes_por_s) const;
    // True when, at the pace of the last window, the `falta` bytes still to come would arrive
    // after prazo_ms; false while the first window is not over.
    bool nao_chega(std::int64_t t_ms, std::uint64_t total, std::int64_t janela_ms,
                   std::uint64_t falta, std::int64_t prazo_ms) const;

private:
    struct Amostra;
    // The newest sample at least a window old (the start of the last window), or nullptr.
    const Amostra* base(std::int64_t t_ms, std::int64_t janela_ms) const;
    struct Amostra {
        std::int64_t t = 0;
        std::uint64_t total = 0;
    };
    // Enough for a window of up to 60 s at one sample a second.
    std::array<Amostra, 64> amostras_{};
    std::size_t n_ = 0, inicio_ = 0;
};

}  // namespace velmora::servidor
