// The front's plain rules by table: route patterns split on "/", address groups (an IPv6 /64),
// who gets a connection, and the minimum pace of a body.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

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

TEST(Portaria, UmaParteDasLigacoesFicaParaQuemTemPoucas) {
    Limites l;
    l.conexoes = 100;
    l.por_endereco = 32;
    l.conexoes_reservadas = 25;
    l.poucas = 4;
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

}  // namespace
