// The front's plain rules by table: route patterns split on "/", address groups (an IPv6 /64),
// who gets a connection (and when an idle one makes room), the memory budget of bodies, the
// deadline and the minimum pace of a body, the turns the address groups take at the workers and the
// places of costly work shared the same way.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <functional>
#include <thread>

#include "fila_justa.hpp"
#include "portaria.hpp"
#include "rotas.hpp"

using namespace velmora::servidor;

namespace {

TEST(Rotas, PadroesCasamPorSegmento) {
    struct Caso {
        std::string padrao, caminho;
        bool casa;
        std::vector<std::string> partes;
    } casos[] = {
        {"/auth/v1/signup", "/auth/v1/signup", true, {}},
        {"/auth/v1/signup", "/auth/v1/signup/", false, {}},
        {"/auth/v1/signup", "/auth/v1/signupx", false, {}},
        {"/auth/v1/signup", "/auth/v1", false, {}},
        {"/rest/v1/rpc/*", "/rest/v1/rpc/meu_perfil", true, {"meu_perfil"}},
        {"/rest/v1/rpc/*", "/rest/v1/rpc/", false, {}},
        {"/rest/v1/rpc/*", "/rest/v1/rpc/a/b", false, {}},
        {"/auth/v1/factors/*/verify", "/auth/v1/factors/f1/verify", true, {"f1"}},
        {"/auth/v1/factors/*/verify", "/auth/v1/factors//verify", false, {}},
        {"/storage/v1/object/*/**", "/storage/v1/object/b/u/s", true, {"b", "u/s"}},
        {"/storage/v1/object/*/**", "/storage/v1/object/b/u", true, {"b", "u"}},
        {"/storage/v1/object/*/**", "/storage/v1/object/b/", false, {}},
        {"/storage/v1/object/*/**", "/storage/v1/object/b/u//s", false, {}},
        {"/storage/v1/object/*/**", "/storage/v1/object/b/u/", false, {}},
        {"/storage/v1/object/*", "/storage/v1/object/b", true, {"b"}},
        {"/x", "x", false, {}},
        {"/x", "", false, {}},
    };
    for (const auto& c : casos) {
        std::vector<std::string> partes{"lixo"};
        EXPECT_EQ(casa(segmentos_de(c.padrao), c.caminho, partes), c.casa)
            << c.padrao << " " << c.caminho;
        if (c.casa) {
            EXPECT_EQ(partes, c.partes) << c.padrao << " " << c.caminho;
        }
    }
}

TEST(Rotas, PrimeiraRotaQueCasaResponde) {
    Rotas r;
    r.adicionar("POST", "/rest/v1/rpc/sync_enviar", Corpo::lote, 2, {});
    r.adicionar("POST", "/rest/v1/rpc/*", Corpo::json, 2, {});
    std::vector<std::string> p;
    ASSERT_NE(r.achar("POST", "/rest/v1/rpc/sync_enviar", p), nullptr);
    EXPECT_EQ(r.achar("POST", "/rest/v1/rpc/sync_enviar", p)->corpo, Corpo::lote);
    EXPECT_EQ(r.achar("POST", "/rest/v1/rpc/meu_perfil", p)->corpo, Corpo::json);
    EXPECT_EQ(r.achar("GET", "/rest/v1/rpc/meu_perfil", p), nullptr);
    EXPECT_THROW(r.adicionar("GET", "sem-barra", Corpo::nenhum, 0, {}), std::invalid_argument);
    EXPECT_THROW(r.adicionar("GET", "/a/**/b", Corpo::nenhum, 0, {}), std::invalid_argument);
    // A path of any length is one pass; nothing recurses on it.
    const std::string longo = "/rest/v1/rpc/" + std::string(1 << 20, 'a');
    EXPECT_NE(r.achar("POST", longo, p), nullptr);
}

std::string grupo(const char* texto) {
    sockaddr_storage a{};
    if (::inet_pton(AF_INET, texto, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr) == 1) {
        a.ss_family = AF_INET;
        return grupo_de(reinterpret_cast<sockaddr*>(&a), sizeof(sockaddr_in));
    }
    ::inet_pton(AF_INET6, texto, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr);
    a.ss_family = AF_INET6;
    return grupo_de(reinterpret_cast<sockaddr*>(&a), sizeof(sockaddr_in6));
}

TEST(Portaria, EnderecosContamPorGrupo) {
    EXPECT_EQ(grupo("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(grupo("10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(grupo("::ffff:10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(grupo("2001:db8:1:2::1"), "v6:20010db800010002");
    EXPECT_EQ(grupo("2001:db8:1:2:ffff:ffff:ffff:ffff"), grupo("2001:db8:1:2::1"));
    EXPECT_NE(grupo("2001:db8:1:3::1"), grupo("2001:db8:1:2::1"));
    EXPECT_EQ(grupo("::1"), "v6:0000000000000000");
}

// 100 connections, 32 per address, the last 25 for addresses holding fewer than 4.
Limites cem_lugares() {
    Limites l;
    l.conexoes = 100;
    l.por_endereco = 32;
    l.conexoes_reservadas = 25;
    l.poucas = 4;
    return l;
}

TEST(Portaria, UmaParteDasLigacoesFicaParaQuemTemPoucas) {
    const Limites l = cem_lugares();
    struct Caso {
        int abertas, do_grupo;
        bool entra;
    } casos[] = {
        {0, 0, true},    {74, 31, true},  {74, 32, false},  // below the share: the group's cap
        {75, 3, true},   {75, 4, false},  {99, 0, true},    // in the share: only groups with few
        {99, 3, true},   {100, 0, false}, {150, 0, false},  // the total is the total
    };
    for (const auto& c : casos)
        EXPECT_EQ(admitir(c.abertas, c.do_grupo, l), c.entra) << c.abertas << " " << c.do_grupo;
}

TEST(Portaria, RitmoMinimoContaCadaJanelaDepoisDaPrimeira) {
    // 256 B/s over 10 s windows: 2,560 bytes a window.
    struct Passo {
        std::int64_t t_ms;
        std::uint64_t total;
        bool lento;
    };
    struct Caso {
        const char* nome;
        std::vector<Passo> passos;
    } casos[] = {
        {"nada na primeira janela ainda vale", {{0, 0, false}, {5000, 0, false}, {9999, 0, false}}},
        {"nada depois da primeira janela", {{0, 0, false}, {5000, 0, false}, {10000, 0, true}}},
        {"um byte por vez não basta",
         {{0, 0, false}, {4000, 400, false}, {8000, 800, false}, {10000, 1000, true}}},
        {"rápido e depois parado",
         {{0, 0, false}, {1000, 100000, false}, {10000, 100000, false}, {12000, 100000, true}}},
        {"no ritmo", {{0, 0, false}, {10000, 2560, false}, {20000, 5120, false}}},
        {"abaixo do ritmo numa janela qualquer",
         {{0, 0, false}, {10000, 3000, false}, {15000, 4000, false}, {20000, 5000, true}}},
    };
    for (const auto& c : casos) {
        Ritmo r;
        r.comecar(1'000'000);
        for (const auto& p : c.passos) {
            r.amostrar(1'000'000 + p.t_ms, p.total);
            EXPECT_EQ(r.lento(1'000'000 + p.t_ms, p.total, 10000, 256), p.lento)
                << c.nome << " em " << p.t_ms;
        }
    }
}

TEST(Portaria, CorpoQueNaoChegaNoPrazoNoRitmoDaUltimaJanelaEhVisto) {
    // 10 s windows; the deadline 100 s after the start.
    const struct {
        const char* nome;
        std::int64_t t_ms;
        std::uint64_t total, falta;
        bool nao_chega;
    } casos[] = {
        {"a primeira janela não acabou", 9999, 10, 1 << 20, false},
        {"300 B/s para 8 MiB", 10000, 3000, std::uint64_t(8) << 20, true},
        {"1 KiB/s para 80 KiB em 90 s", 10000, 10240, 80 << 10, false},
        {"1 KiB/s para 100 KiB em 90 s", 10000, 10240, 100 << 10, true},
        {"nada veio", 20000, 0, 1, true},
        {"nada falta", 20000, 0, 0, false},
        {"o prazo passou", 100000, 1 << 30, 1, true},
    };
    for (const auto& c : casos) {
        Ritmo r;
        r.comecar(0);
        r.amostrar(c.t_ms, c.total);
        EXPECT_EQ(r.nao_chega(c.t_ms, c.total, 10000, c.falta, 100000), c.nao_chega) << c.nome;
    }
}

TEST(Portaria, ComTudoCheioUmaLigacaoOciosaDaLugarSoAQuemEntrariaComUmLugarAMais) {
    const Limites l = cem_lugares();
    struct Caso {
        int abertas, do_grupo;
        bool no_lugar;
    } casos[] = {
        {100, 0, true},   {100, 3, true},   // full: a group holding few takes an idle one's place
        {100, 4, false},  {100, 32, false}, // the share kept for groups with few still holds
        {99, 0, false},   {50, 0, false},   // not full: admitir() decides alone
        {101, 0, false},                    // one place freed would still leave it over the cap
    };
    for (const auto& c : casos)
        EXPECT_EQ(admitir_no_lugar_de_ociosa(c.abertas, c.do_grupo, l), c.no_lugar)
            << c.abertas << " " << c.do_grupo;
}

TEST(Portaria, CorposEmMemoriaCabemNoOrcamentoENaParteDoEndereco) {
    Limites l;
    l.corpo_anonimo = 64 << 10;
    l.corpos = 1000 << 10;
    l.corpos_por_endereco = 400 << 10;
    l.corpos_reservados = 200 << 10;
    const std::uint64_t K = 1024, grande = 300 * K, pequeno = 64 * K;
    struct Caso {
        std::uint64_t em_uso, do_grupo, n;
        bool cabe;
    } casos[] = {
        {0, 0, grande, true},
        {500 * K, 0, grande, true},          // 800 KiB: the most large bodies may hold
        {501 * K, 0, grande, false},         // past it: the last 200 KiB are for small ones
        {501 * K, 0, pequeno, true},
        {936 * K, 0, pequeno, true},         // exactly the whole budget
        {937 * K, 0, pequeno, false},
        {0, 100 * K, grande, true},          // the group's share: 400 KiB
        {0, 101 * K, grande, false},
        {0, 400 * K, 1, false},
        {0, 0, 401 * K, false},
        {~std::uint64_t(0) - 10, 0, 20, false},  // sums that would wrap never fit
        {0, 0, ~std::uint64_t(0), false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(cabe_na_memoria(c.em_uso, c.do_grupo, c.n, l), c.cabe)
            << c.em_uso << " " << c.do_grupo << " " << c.n;
}

TEST(Portaria, PrazoDoCorpoCresceComOTamanho) {
    Limites l;
    l.folga_corpo_ms = 60000;
    l.ritmo_corpo = 32768;
    EXPECT_EQ(prazo_do_corpo(0, l), 60000);
    EXPECT_EQ(prazo_do_corpo(32768, l), 61000);
    EXPECT_EQ(prazo_do_corpo(std::uint64_t(8) << 20, l), 60000 + 256000);
    // 256 MiB: a bounded while, not the days the minimum pace alone allowed.
    EXPECT_EQ(prazo_do_corpo(std::uint64_t(256) << 20, l), 60000 + 8192000);
    EXPECT_GT(prazo_do_corpo(~std::uint64_t(0), l), 0);
    l.ritmo_corpo = 0;  // no pace asked: no deadline
    EXPECT_GT(prazo_do_corpo(1, l), std::int64_t(1) << 40);
}

TEST(FilaJusta, GruposSeRevezamUmPedidoPorVez) {
    struct Caso {
        const char* nome;
        std::vector<std::pair<std::string, int>> chegadas;
        std::vector<int> ordem;
    } casos[] = {
        {"um grupo só: por ordem de chegada", {{"a", 1}, {"a", 2}, {"a", 3}}, {1, 2, 3}},
        {"quem chega depois de muitos espera um de cada",
         {{"a", 1}, {"a", 2}, {"a", 3}, {"a", 4}, {"b", 5}, {"a", 6}, {"c", 7}},
         {1, 5, 7, 2, 3, 4, 6}},
        {"três grupos alternam",
         {{"a", 1}, {"a", 2}, {"b", 3}, {"b", 4}, {"c", 5}, {"c", 6}},
         {1, 3, 5, 2, 4, 6}},
    };
    for (const auto& c : casos) {
        FilaJusta<int> f;
        for (const auto& [g, x] : c.chegadas) f.por(g, x);
        EXPECT_EQ(f.tamanho(), c.chegadas.size()) << c.nome;
        std::vector<int> ordem;
        while (!f.vazia()) ordem.push_back(f.tirar());
        EXPECT_EQ(ordem, c.ordem) << c.nome;
    }
}

TEST(FilaJusta, GrupoQueEsvaziouVoltaAoFimDaRodada) {
    FilaJusta<int> f;
    f.por("a", 1);
    f.por("b", 2);
    EXPECT_EQ(f.tirar(), 1);  // "a" is empty now and leaves the round
    f.por("a", 3);            // back, after "b"
    f.por("b", 4);
    std::vector<int> ordem;
    while (!f.vazia()) ordem.push_back(f.tirar());
    EXPECT_EQ(ordem, (std::vector<int>{2, 3, 4}));
    f.por("x", 9);
    f.por("y", 8);
    std::vector<int> vistos;
    f.esvaziar([&](int v) { vistos.push_back(v); });
    std::sort(vistos.begin(), vistos.end());
    EXPECT_EQ(vistos, (std::vector<int>{8, 9}));
    EXPECT_TRUE(f.vazia());
    f.por("z", 7);
    EXPECT_EQ(f.tirar(), 7);
}

TEST(FilaJusta, QuemTeveAVezHaMaisTempoPassaNaFrente) {
    // 24 groups keep the queue full; one that comes now is served next, not after one item of
    // each of them. Of two groups back together, the one served longer ago goes first.
    FilaJusta<int> f;
    for (int i = 0; i < 4; ++i)
        for (int g = 0; g < 24; ++g) f.por("g" + std::to_string(g), g * 10 + i);
    for (int i = 0; i < 30; ++i) f.tirar();
    f.por("novo", 1000);
    EXPECT_EQ(f.tirar(), 1000);
    FilaJusta<int> h;
    h.por("a", 1);
    h.por("b", 2);
    EXPECT_EQ(h.tirar(), 1);
    EXPECT_EQ(h.tirar(), 2);
    h.por("b", 3);  // "b" comes back first, but "a" had its turn before it
    h.por("a", 4);
    EXPECT_EQ(h.tirar(), 4);
    EXPECT_EQ(h.tirar(), 3);
}

TEST(FilaJusta, LembraAVezDeUmNumeroLimitadoDeGrupos) {
    FilaJusta<int> f(3);
    for (int g = 0; g < 100; ++g) {
        f.por("g" + std::to_string(g), g);
        EXPECT_EQ(f.tirar(), g);
    }
    EXPECT_EQ(f.grupos(), 3u);
    // A forgotten group counts as never served: before a remembered one that came first.
    f.por("g99", 1);
    f.por("g0", 2);
    EXPECT_EQ(f.tirar(), 2);
    EXPECT_EQ(f.tirar(), 1);
}

// A client that keeps `em_voo` requests waiting, each from the next of `grupos` groups in turn
// and a new one as soon as one is served; meanwhile another group is served once and asks
// again: how many of the client's requests are served before its second one (`teto` at most).
int servidos_antes(FilaJusta<int>& f, const std::function<std::string(int)>& grupo, int grupos,
                   int em_voo, int teto) {
    int proximo = 0;
    auto mandar = [&] {
        f.por(grupo(proximo % grupos), proximo);
        ++proximo;
    };
    auto tirar_ate = [&](int item) {
        for (int n = 0; n < teto; ++n) {
            if (f.tirar() == item) return n;
            mandar();
        }
        return teto;
    };
    for (int i = 0; i < em_voo; ++i) mandar();
    tirar_ate(-3);  // every group of the client has its turn, twice: more than are remembered
    f.por("192.0.2.1", -1);
    tirar_ate(-1);
    f.por("192.0.2.1", -2);  // served a moment ago, and remembered
    return tirar_ate(-2);
}

TEST(FilaJusta, GruposEsquecidosNaoPassamNaFrenteDosLembrados) {
    // 8,192 groups, each in a /24 of its own, against 4,096 turns remembered: every group of the
    // client came back forgotten, counted as never served and went ahead of the other one, which
    // was still waiting after 100,000 of them. Back, a forgotten group takes the turn of the
    // last one forgotten, after the one that waits.
    FilaJusta<int> f;
    const int n = servidos_antes(
        f,
        [](int g) {
            return "10." + std::to_string(g / 256 % 256) + "." + std::to_string(g % 256) + ".1";
        },
        8192, 64, 100000);
    EXPECT_LT(n, 4096 + 64 + 8);
    EXPECT_LE(f.grupos(), std::size_t(4096 + 64 + 1));
}

TEST(FilaJusta, GruposDeUmaRedeAlemDeAlgunsEsperamComoARede) {
    // 65,536 /64 groups of one IPv6 /48 (or 256 addresses of one IPv4 /24): past 64 of them
    // known at once, the others wait together as the network.
    const struct {
        const char* nome;
        std::function<std::string(int)> grupo;
        int grupos;
    } casos[] = {
        {"IPv6 /48",
         [](int g) {
             char b[8];
             std::snprintf(b, sizeof b, "%04x", g % 65536);
             return std::string("v6:20010db80001") + b;
         },
         65536},
        {"IPv4 /24", [](int g) { return "203.0.113." + std::to_string(g % 256); }, 256},
    };
    for (const auto& c : casos) {
        FilaJusta<int> f;
        EXPECT_LT(servidos_antes(f, c.grupo, c.grupos, 64, 100000), 64 + 8) << c.nome;
        EXPECT_LE(f.grupos(), std::size_t(64 + 2)) << c.nome;
    }
}

TEST(FilaJusta, RecemChegadoDeUmaRedeDeGruposParadosTomaOLugarDoMaisAntigo) {
    // Of one /24, 64 groups served once and idle: a newcomer of it stands on its own all the
    // same, in the place and from the turn of the one served longest ago.
    FilaJusta<int> f;
    for (int g = 0; g < 64; ++g) {
        f.por("203.0.113." + std::to_string(g), g);
        f.tirar();
    }
    f.por("198.51.100.1", 1000);
    f.tirar();
    f.por("198.51.100.1", 1001);
    f.por("203.0.113.200", 200);
    EXPECT_EQ(f.tirar(), 200);
    EXPECT_EQ(f.tirar(), 1001);
    EXPECT_EQ(f.grupos(), 65u);
}

// Waits until the places have n callers waiting.
void ate_esperarem(Vagas& v, std::size_t n) {
    while (v.esperando() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Vagas, LugarLivreVaiParaOGrupoQueTeveUmHaMaisTempo) {
    Vagas v(1);
    std::mutex m;
    std::vector<std::string> ordem;
    std::vector<std::thread> ts;
    {
        auto ocupada = v.esperar("a");
        for (const char* g : {"a", "c", "b"}) {
            ts.emplace_back([&, g] {
                auto vaga = v.esperar(g);
                std::lock_guard lk(m);
                ordem.push_back(g);
            });
            ate_esperarem(v, ts.size());
        }
    }  // "a" had the place: the ones that never had it go first, in the order they came
    for (auto& t : ts) t.join();
    EXPECT_EQ(ordem, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(v.esperando(), 0u);
}

TEST(Vagas, NuncaMaisQueOsLugaresAoMesmoTempo) {
    Vagas v(3);
    std::atomic<int> dentro{0}, maximo{0}, vezes{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 16; ++i)
        ts.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) {
                auto vaga = v.esperar("g" + std::to_string(i % 5));
                ++vezes;
                const int agora = ++dentro;
                int antes = maximo.load();
                while (agora > antes && !maximo.compare_exchange_weak(antes, agora)) {
                }
                std::this_thread::yield();
                --dentro;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_LE(maximo.load(), 3);
    EXPECT_EQ(vezes.load(), 16 * 50);
    EXPECT_EQ(v.esperando(), 0u);
}

}  // namespace
