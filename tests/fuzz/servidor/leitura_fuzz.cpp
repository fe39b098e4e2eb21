// libFuzzer target: the front's reading of a whole connection. The input is what one client
// sends on a connection; its first byte chooses how the rest is cut into reads. The bytes are
// read as the front reads them: a head by ler_cabeca from what came so far, then the body its
// Content-Length announces skipped, then the next head, until a head is refused or the bytes
// end. Nothing may crash or read past what came, a head read must hold no control byte in its
// target, and what is read must not depend on how the bytes were cut: read whole and read in
// pieces, the same heads come out with the same outcomes (a refusal with the same status).
//
// Built with clang by scripts/test (-fsanitize=fuzzer,address,undefined) and run briefly from
// the seeds beside it; by hand:
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -DVELMORA_SERVIDOR_SQL='""' \
//     -Iserver/src tests/fuzz/servidor/leitura_fuzz.cpp server/src/http.cpp -o leitura_fuzz
//   ./leitura_fuzz -max_total_time=60 corpus/ tests/fuzz/servidor/sementes/
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http.hpp"

using namespace velmora::servidor;

namespace {

struct Lido {
    int fim = 0, status = 0;
    std::string metodo, alvo;
    std::uint64_t anunciado = 0;
    bool operator==(const Lido&) const = default;
};

// Reads the connection's bytes `pedaco` at a time (0: all at once).
std::vector<Lido> ler(std::string_view tudo, std::size_t pedaco, const Limites& l) {
    std::vector<Lido> lidos;
    std::string buf;
    std::size_t vindo = 0;  // bytes of `tudo` handed to the reader
    auto chegar = [&] {
        const std::size_t n = pedaco ? std::min(pedaco, tudo.size() - vindo) : tudo.size() - vindo;
        buf.append(tudo.substr(vindo, n));
        vindo += n;
        return n > 0;
    };
    while (true) {
        Pedido p;
        const Cabeca c = ler_cabeca(buf, l, p);
        if (c.fim == Cabeca::Fim::falta) {
            if (!chegar()) break;
            continue;
        }
        // A refusal's request fields are what was read so far, which depends on the cut.
        if (c.fim == Cabeca::Fim::recusada) {
            lidos.push_back({int(c.fim), c.status, "", "", 0});
            break;
        }
        lidos.push_back({int(c.fim), c.status, p.method, p.target, p.anunciado});
        if (c.tamanho == 0 || c.tamanho > buf.size()) std::abort();
        for (unsigned char ch : p.target)
            if (ch < 0x20 || ch == 0x7F) std::abort();
        buf.erase(0, c.tamanho);
        // The body, skipped as it comes.
        std::uint64_t falta = p.anunciado;
        while (falta > 0) {
            if (buf.empty() && !chegar()) return lidos;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(falta, buf.size()));
            buf.erase(0, n);
            falta -= n;
        }
    }
    return lidos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    if (n == 0) return 0;
    // Small limits, so the inputs reach them.
    Limites l;
    l.linha = 256;
    l.argumentos = 8;
    l.cabecalho = 1024;
    l.cabecalhos = 16;
    const std::size_t pedaco = 1 + dados[0] % 64;
    const std::string_view tudo(reinterpret_cast<const char*>(dados) + 1, n - 1);
    if (ler(tudo, 0, l) != ler(tudo, pedaco, l)) std::abort();
    return 0;
}
