// Damaged input of every kind must fail cleanly, never crash: random byte flips and cuts of a
// valid snapshot, journal and cloud page, and random bytes through the JSON reader. Run under
// the sanitizers this doubles as a small fuzz pass.
#include <random>

#include "banco/disco/formato.h"
#include "banco/json/json.h"
#include "banco/nuvem/nuvem.h"
#include "pasta.h"

namespace {

using namespace teste;

Banco exemplo() {
    Banco b;
    b.gravar("c", "a", "{\"x\":[1,{\"y\":\"é\"}],\"z\":null}", 2.5, 10);
    b.gravar("c", "b", "{}", {}, 10);
    b.apagar("c", "b", 11);
    b.definir_meta("k", "v");
    b.gravar("_l", "q", "{\"w\":true}", {}, 1);
    return b;
}

std::vector<std::uint8_t> estragar(std::vector<std::uint8_t> v, std::mt19937& rng) {
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n && !v.empty(); ++i)
        v[rng() % v.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    if (rng() % 3 == 0 && !v.empty()) v.resize(rng() % v.size());
    return v;
}

TEST(Ruido, DamagedSnapshotsAreRefusedOrReadWithoutCrashing) {
    std::mt19937 rng(7);
    const auto img = disco::exportar(exemplo());
    for (int i = 0; i < 3000; ++i) {
        auto ruim = estragar(img, rng);
        // Keep the hash right half the time so that the body reader is exercised too.
        if (ruim.size() >= 12 && i % 2) {
            const std::uint32_t h = disco::fnv1a(ruim.data() + 12, ruim.size() - 12);
            std::memcpy(ruim.data() + 8, &h, 4);
        }
        auto r = disco::de_bytes(ruim);
        if (!r.ok()) {
            EXPECT_EQ(r.error().tipo, Erro::Tipo::Corrompido);
        }
    }
}

TEST(Ruido, DamagedJournalsReplayAPrefixWithoutCrashing) {
    std::mt19937 rng(8);
    Banco b;
    std::vector<Entrada> es;
    auto junta = [&](auto e) {
        if (e) es.push_back(*e);
    };
    junta(*b.gravar("c", "a", "{\"x\":1}", {}, 1));
    junta(b.definir_meta("k", "v"));
    junta(b.apagar("c", "a", 2));
    junta(b.confirmar("c", "a", 2));
    // Two changes of one entry, then one of two entries.
    nucleo::wire::W w;
    disco::put_entradas(w, {es[0]});
    disco::put_entradas(w, {es[1]});
    disco::put_entradas(w, {es[2], es[3]});
    const std::vector<std::uint8_t> d(w.data(), w.data() + w.size());
    for (int i = 0; i < 3000; ++i) {
        auto ruim = estragar(d, rng);
        Banco alvo;
        EXPECT_LE(disco::reaplicar(alvo, ruim), ruim.size());
    }
}

TEST(Ruido, RandomBytesThroughTheReadersNeverCrash) {
    std::mt19937 rng(9);
    const std::string pagina =
        "{\"mudancas\":[{\"c\":\"x\",\"id\":\"y\",\"criado\":1,\"apagado\":null,\"campos\":{\"f\":"
        "{\"v\":\"[1,\\\"\\u00e9\\\"]\",\"t\":2}}}],\"ate\":3,\"mais\":true}";
    const std::vector<std::uint8_t> base(pagina.begin(), pagina.end());
    for (int i = 0; i < 5000; ++i) {
        auto ruim = estragar(base, rng);
        const std::string_view s(reinterpret_cast<const char*>(ruim.data()), ruim.size());
        auto p = nuvem::ler_recebido(s);
        if (p.ok()) {
            Banco b;
            nuvem::aplicar(b, *p);
        }
        auto j = nucleo::banco::json::parse(s);
        if (j.ok()) {
            auto again = nucleo::banco::json::parse(j->texto());
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(again->texto(), j->texto());
        }
    }
}

}  // namespace
