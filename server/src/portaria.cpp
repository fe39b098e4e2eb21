// Admission and pace rules of the front: see portaria.hpp.
#include "portaria.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace velmora::servidor {

namespace {

// Matches the ::ffff:0:0/96 prefix, so the IPv4 address is the last four bytes, which the callers
// read at s6_addr + 12.
bool mapeado_v4(const in6_addr& a) {
    static const unsigned char prefixo[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.s6_addr, prefixo, 12) == 0;
}

std::string v4(const unsigned char* b) {
    char t[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, b, t, sizeof t);
    return t;
}

}  // namespace

std::string endereco_de(const sockaddr* a, socklen_t n) {
    char t[INET6_ADDRSTRLEN] = "";
    if (a && a->sa_family == AF_INET && n >= socklen_t(sizeof(sockaddr_in))) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, t, sizeof t);
    } else if (a && a->sa_family == AF_INET6 && n >= socklen_t(sizeof(sockaddr_in6))) {
        const in6_addr& x = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
        if (mapeado_v4(x)) return v4(x.s6_addr + 12);
        ::inet_ntop(AF_INET6, &x, t, sizeof t);
    }
    // Still empty for a null pointer, another family or a length too short for the family's
    // structure.
    return t;
}

std::string grupo_de(const sockaddr* a, socklen_t n) {
    if (a && a->sa_family == AF_INET6 && n >= socklen_t(sizeof(sockaddr_in6))) {
        const in6_addr& x = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
        if (mapeado_v4(x)) return v4(x.s6_addr + 12);
        static const char* d = "0123456789abcdef";
        std::string g = "v6:";
        // Only the first 8 bytes count: 2001:db8::1 gives "v6:20010db800000000".
        for (int i = 0; i < 8; ++i) {
            g += d[x.s6_addr[i] >> 4];
            g += d[x.s6_addr[i] & 15];
        }
        return g;
    }
    return endereco_de(a, n);
}

bool admitir(int abertas, int do_grupo, const Limites& l) {
    if (abertas >= l.conexoes || do_grupo >= l.por_endereco) return false;
    // With conexoes 100, conexoes_reservadas 20 and poucas 3, from 80 open a group holding 2 gets
    // in and one holding 3 does not.
    if (abertas >= l.conexoes - l.conexoes_reservadas) return do_grupo < l.poucas;
    return true;
}

bool admitir_no_lugar_de_ociosa(int abertas, int do_grupo, const Limites& l) {
    // Only the total is lowered by one: a group at its own cap stays refused, whichever connection
    // would be closed.
    return abertas >= l.conexoes && abertas > 0 && admitir(abertas - 1, do_grupo, l);
}

bool cabe_na_memoria(std::uint64_t em_uso, std::uint64_t do_grupo, std::uint64_t n,
                     const Limites& l) {
    return cabe_na_memoria(em_uso, do_grupo, n, n, l);
}

bool cabe_na_memoria(std::uint64_t em_uso, std::uint64_t do_grupo, std::uint64_t n,
                     std::uint64_t anunciado, const Limites& l) {
    // The announced length picks the ceiling, not n, or a large body would pass as small piece by
    // piece. The min keeps a reserve larger than the budget from wrapping below zero.
    const std::uint64_t teto = anunciado <= l.corpo_anonimo
                                   ? l.corpos
                                   : l.corpos - std::min(l.corpos, l.corpos_reservados);
    // Each subtraction follows the comparison that keeps it from going negative, and no sum is
    // formed that could wrap.
    return n <= teto && em_uso <= teto - n && do_grupo <= l.corpos_por_endereco &&
           n <= l.corpos_por_endereco - do_grupo;
}

std::int64_t prazo_do_corpo(std::uint64_t n, const Limites& l) {
    constexpr std::int64_t kMax = std::int64_t(1) << 50;  // never, in practice
    if (l.ritmo_corpo == 0) return kMax;
    // Whole seconds and the remainder are scaled apart: 2500 bytes at 1000 per second give 2000 +
    // 500 ms.
    const std::uint64_t ms = n / l.ritmo_corpo * 1000 + n % l.ritmo_corpo * 1000 / l.ritmo_corpo;
    return std::min<std::int64_t>(
        kMax, l.folga_corpo_ms + std::int64_t(std::min<std::uint64_t>(ms, kMax)));
}

void Ritmo::comecar(std::int64_t t_ms) {
    n_ = 0;
    inicio_ = 0;
    // The zero sample marks the start, from which the first window is measured.
    amostrar(t_ms, 0);
}

void Ritmo::amostrar(std::int64_t t_ms, std::uint64_t total) {
    if (n_ > 0) {
        const Amostra& ultima = amostras_[(inicio_ + n_ - 1) % amostras_.size()];
        // Without this spacing, the watchdog's 50 ms ticks would fill the 64 slots in about 3
        // seconds and push out the sample base() needs.
        if (t_ms < ultima.t + 1000) return;
    }
    if (n_ == amostras_.size()) {
        inicio_ = (inicio_ + 1) % amostras_.size();
        --n_;
    }
    amostras_[(inicio_ + n_) % amostras_.size()] = {t_ms, total};
    ++n_;
}

const Ritmo::Amostra* Ritmo::base(std::int64_t t_ms, std::int64_t janela_ms) const {
    const Amostra* b = nullptr;
    for (std::size_t i = 0; i < n_; ++i) {
        const Amostra& a = amostras_[(inicio_ + i) % amostras_.size()];
        // Samples run from oldest to newest, so the last match is the newest one old enough.
        if (a.t <= t_ms - janela_ms) b = &a;
    }
    return b;
}

bool Ritmo::lento(std::int64_t t_ms, std::uint64_t total, std::int64_t janela_ms,
                  std::uint64_t bytes_por_s) const {
    const Amostra* b = base(t_ms, janela_ms);
    if (!b) return false;  // the first window is not over
    std::uint64_t devido = bytes_por_s * std::uint64_t(janela_ms) / 1000;
    // total must not be below an earlier sample's, as the subtraction is unsigned.
    return total - b->total < devido;
}

bool Ritmo::nao_chega(std::int64_t t_ms, std::uint64_t total, std::int64_t janela_ms,
                      std::uint64_t falta, std::int64_t prazo_ms) const {
    const Amostra* b = base(t_ms, janela_ms);
    if (!b || falta == 0) return false;
    if (t_ms >= prazo_ms) return true;
    const std::uint64_t vieram = total - b->total;
    // Also keeps the division below from dividing by zero.
    if (vieram == 0) return true;
    // The time the rest takes at the window's pace, against the time left; in long double so
    // no length or window can wrap the product.
    const long double precisa = (long double)falta * (long double)(t_ms - b->t) / vieram;
    // With 6000 bytes missing and 2000 come in 10000 ms, 30000 ms are needed: true if only 20000
    // remain.
    return precisa > (long double)(prazo_ms - t_ms);
}

}  // namespace velmora::servidor
