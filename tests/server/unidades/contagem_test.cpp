// The attempt counters by table: what a full table lets go first (never a counter that refuses
// someone, never everything at once), expired counters leaving before live ones, a reservation
// that reads what it counts, and the groups of one network counted apart only up to a share.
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

TEST(Contagem, TabelaCheiaDescartaPrimeiroQuemSoFoiContadoUmaVez) {
    Contagem c(4);
    somar(c, "a", 2);
    somar(c, "b", 1);
    somar(c, "c", 1);
    somar(c, "d", 3);
    EXPECT_EQ(c.tamanho(), 4u);
    // Full: each newcomer takes the place of the oldest counted once.
    somar(c, "e", 1);
    somar(c, "f", 1);
    EXPECT_EQ(c.tamanho(), 4u);
    struct Caso {
        const char* chave;
        int valor;
    } depois_de_ef[] = {{"a", 2}, {"b", 0}, {"c", 0}, {"d", 3}, {"e", 1}, {"f", 1}};
    for (const auto& k : depois_de_ef) EXPECT_EQ(c.valor(k.chave, 0, kJanela), k.valor) << k.chave;
    // Only when every counter was counted more than once does the oldest of those go.
    somar(c, "e", 1);
    somar(c, "f", 1);
    somar(c, "g", 1);
    EXPECT_EQ(c.valor("a", 0, kJanela), 0);
    EXPECT_EQ(c.valor("d", 0, kJanela), 3);
    EXPECT_EQ(c.valor("g", 0, kJanela), 1);
    EXPECT_EQ(c.tamanho(), 4u);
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
