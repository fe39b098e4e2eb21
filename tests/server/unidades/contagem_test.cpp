// The attempt counters by table: a full table refuses new keys and never lets an open counter go
// (a lock least of all), each network holds only its share of it, expired counters make room, a
// reservation reads what it counts, and the groups of one network are counted apart only up to a
// share.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "contagem.hpp"

using namespace velmora::servidor;

namespace {

constexpr std::int64_t kJanela = 900;

// Adds one to the key n times (no limit).
void somar(Contagem& c, const std::string& chave, int n, std::int64_t agora = 0) {
    for (int i = 0; i < n; ++i) c.somar(chave, agora, kJanela);
}

TEST(Contagem, EnchenteDeChavesNovasNaoSoltaQuemEstaTrancado) {
    // An address that failed ten times is refused; one request from each of a quarter of a
    // million addresses followed. Past 200,000 keys the table used to be emptied, and the
    // address could guess again.
    Contagem c;
    const std::string trancado = "falha:dono@kart.example|127.0.0.9";
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(c.reservar({{trancado, 10}}, 0, kJanela));
    ASSERT_FALSE(c.reservar({{trancado, 10}}, 0, kJanela));
    for (int i = 0; i < 250000; ++i)
        c.reservar({{"envio:10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) +
                         "." + std::to_string(i & 255),
                     30}},
                   1, kJanela);
    EXPECT_FALSE(c.reservar({{trancado, 10}}, 2, kJanela));
    EXPECT_EQ(c.valor(trancado, 2, kJanela), 10);
}

TEST(Contagem, EnchenteDeRepetidosNaoSoltaQuemEstaTrancado) {
    // A locked address, then a thousand new addresses sending two requests each into a table of
    // a hundred counters: the table used to make room by forgetting its oldest counters counted
    // more than once, the lock among them, and the address could guess again.
    Contagem c(100);
    const std::string trancado = "falha:dono@kart.example|127.0.0.9";
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(c.reservar({{trancado, 10}}, 0, kJanela));
    ASSERT_FALSE(c.reservar({{trancado, 10}}, 0, kJanela));
    int aceitas = 0;
    for (int i = 0; i < 1000; ++i)
        for (int vez = 0; vez < 2; ++vez)
            aceitas += c.reservar({{"envio:10.0." + std::to_string(i >> 8) + "." +
                                        std::to_string(i & 255),
                                    30}},
                                  1, kJanela);
    EXPECT_FALSE(c.reservar({{trancado, 10}}, 2, kJanela));
    EXPECT_EQ(c.valor(trancado, 2, kJanela), 10);
    // Only the keys that found room were counted, each twice.
    EXPECT_EQ(aceitas, 2 * 99);
    EXPECT_EQ(c.tamanho(), 100u);
}

TEST(Contagem, TabelaCheiaDeVivosRecusaChaveNovaAteAJanelaFechar) {
    Contagem c(4);
    somar(c, "trancado", 3);
    somar(c, "a", 1);
    somar(c, "b", 1);
    somar(c, "d", 2);
    // Full of open counters: a new key is refused with nothing counted, and the counters kept,
    // the lock among them, go on counting.
    EXPECT_FALSE(c.reservar({{"a", 5}, {"e", 5}}, 10, kJanela));
    EXPECT_EQ(c.valor("a", 10, kJanela), 1);
    EXPECT_EQ(c.valor("e", 10, kJanela), 0);
    EXPECT_FALSE(c.somar("f", 10, kJanela));
    EXPECT_FALSE(c.reservar({{"trancado", 3}}, 10, kJanela));
    EXPECT_TRUE(c.reservar({{"b", 5}}, 10, kJanela));
    EXPECT_EQ(c.tamanho(), 4u);
    // Once the window closed, every closed counter makes room at once.
    EXPECT_TRUE(c.reservar({{"e", 5}, {"f", 5}, {"g", 5}, {"h", 5}}, kJanela, kJanela));
    EXPECT_EQ(c.tamanho(), 4u);
    EXPECT_EQ(c.valor("trancado", kJanela, kJanela), 0);
}

TEST(Contagem, CadaRedeSoOcupaSuaParteDaTabela) {
    Contagem c(1000, 64, 3);
    const std::string rede = "10.0.0.0/24";
    for (const char* k : {"envio:10.0.0.1", "envio:10.0.0.2", "falha-de:10.0.0.1"})
        ASSERT_TRUE(c.reservar({{k, 30}}, 0, kJanela, nullptr, rede)) << k;
    // A fourth counter of the network is refused; its own counters go on, and another network
    // (or a key of no network) has room.
    EXPECT_FALSE(c.reservar({{"envio:10.0.0.3", 30}}, 0, kJanela, nullptr, rede));
    EXPECT_FALSE(
        c.reservar({{"envio:10.0.0.1", 30}, {"sonda:10.0.0.1", 30}}, 0, kJanela, nullptr, rede));
    EXPECT_EQ(c.valor("envio:10.0.0.1", 0, kJanela), 1);
    EXPECT_TRUE(c.reservar({{"envio:10.0.0.1", 30}}, 0, kJanela, nullptr, rede));
    EXPECT_TRUE(c.reservar({{"envio:10.0.1.1", 30}}, 0, kJanela, nullptr, "10.0.1.0/24"));
    EXPECT_TRUE(c.reservar({{"sem-rede", 30}}, 0, kJanela));
    // Its share comes back as its windows close.
    EXPECT_TRUE(c.reservar({{"envio:10.0.0.3", 30}}, kJanela, kJanela, nullptr, rede));
}

TEST(Contagem, ContadoresVencidosSaemAntesDosVivos) {
    Contagem c(3);
    somar(c, "velho", 5, 0);
    somar(c, "x", 1, 500);
    somar(c, "y", 1, 500);
    // At 900 the first window is over: its counter goes, not a live one counted once.
    somar(c, "z", 1, 900);
    EXPECT_EQ(c.tamanho(), 3u);
    EXPECT_EQ(c.valor("x", 900, kJanela), 1);
    EXPECT_EQ(c.valor("y", 900, kJanela), 1);
    EXPECT_EQ(c.valor("z", 900, kJanela), 1);
    EXPECT_EQ(c.valor("velho", 900, kJanela), 0);
    // A counter whose window closed starts a new one when counted again.
    somar(c, "x", 1, 1400);
    EXPECT_EQ(c.valor("x", 1400, kJanela), 1);
}

TEST(Contagem, ReservaLeOQueContaENaoSomaNadaQuandoRecusa) {
    Contagem c;
    somar(c, "par", 2);
    somar(c, "conta", 7);
    const int sem_limite = std::numeric_limits<int>::max();
    std::vector<int> antes;
    ASSERT_TRUE(c.reservar({{"par", 3}, {"novo", 5}, {"conta", sem_limite}}, 0, kJanela, &antes));
    EXPECT_EQ(antes, (std::vector<int>{2, 0, 7}));
    // "par" is at its limit now: nothing of this reservation is counted.
    EXPECT_FALSE(c.reservar({{"novo", 5}, {"par", 3}, {"conta", sem_limite}}, 0, kJanela, &antes));
    EXPECT_EQ(c.valor("novo", 0, kJanela), 1);
    EXPECT_EQ(c.valor("conta", 0, kJanela), 8);
    // What is given back is counted no more; a key that goes starts from nothing.
    c.soltar("par", 0, kJanela);
    EXPECT_EQ(c.valor("par", 0, kJanela), 2);
    c.zerar("conta");
    EXPECT_EQ(c.valor("conta", 0, kJanela), 0);
}

TEST(Contagem, PrefixoDeCadaGrupo) {
    const struct {
        const char* grupo;
        const char* prefixo;
    } casos[] = {
        {"127.0.5.9", "127.0.5.0/24"},
        {"10.1.2.250", "10.1.2.0/24"},
        {"v6:20010db800010002", "v6:20010db80001/48"},
        {"v6:2001", ""},
        {"localhost", ""},
        {"", ""},
    };
    for (const auto& k : casos) EXPECT_EQ(prefixo_do_grupo(k.grupo), k.prefixo) << k.grupo;
}

TEST(Contagem, RedeComGruposDemaisContaOsOutrosJuntos) {
    Contagem c(1000, 3);
    auto origem = [&](const std::string& g, std::int64_t t = 0) { return c.origem(g, t, kJanela); };
    EXPECT_EQ(origem("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(origem("10.0.0.2"), "10.0.0.2");
    EXPECT_EQ(origem("10.0.0.3"), "10.0.0.3");
    EXPECT_EQ(origem("10.0.0.4"), "10.0.0.0/24");
    EXPECT_EQ(origem("10.0.0.200"), "10.0.0.0/24");
    EXPECT_EQ(origem("10.0.1.4"), "10.0.1.4");  // another network
    EXPECT_EQ(origem("v6:20010db800010001"), "v6:20010db800010001");
    // One seen again keeps its place a window more; the others' places lapse.
    EXPECT_EQ(origem("10.0.0.1", 800), "10.0.0.1");
    EXPECT_EQ(origem("10.0.0.4", 850), "10.0.0.0/24");
    EXPECT_EQ(origem("10.0.0.4", 901), "10.0.0.4");
    EXPECT_EQ(origem("10.0.0.5", 902), "10.0.0.5");
    EXPECT_EQ(origem("10.0.0.6", 903), "10.0.0.0/24");
    EXPECT_EQ(origem("10.0.0.1", 904), "10.0.0.1");
}

TEST(Contagem, GruposLembradosNaoPassamDaCapacidade) {
    Contagem c(100, 64);
    for (int i = 0; i < 1000; ++i)
        c.origem("10." + std::to_string(i / 64) + ".0." + std::to_string(i % 64), 0, kJanela);
    EXPECT_LE(c.grupos(), 100u);
}

}  // namespace
