// A PostgreSQL restart under a running server: the pooled connections all broke at once, and no
// request may fail because it was handed one of them.
#include <atomic>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

TEST(Banco, DepoisDeReiniciarOPostgresNenhumPedidoFalha) {
    Login l = conta_nova("reinicio@kart.example");
    auto perfis_em_paralelo = [&](int n) {
        std::atomic<int> ok{0};
        std::vector<std::thread> ts;
        for (int i = 0; i < n; ++i)
            ts.emplace_back([&] {
                if (pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).status == 200) ++ok;
            });
        for (auto& t : ts) t.join();
        return ok.load();
    };
    // Several requests at once leave several connections in the pool.
    ASSERT_EQ(perfis_em_paralelo(12), 12);
    mundo().pg->reiniciar();
    for (int i = 0; i < 20; ++i) {
        auto r = pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso);
        EXPECT_EQ(r.status, 200) << i << " " << r.corpo;
    }
    mundo().pg->reiniciar();
    EXPECT_EQ(perfis_em_paralelo(12), 12);
    auto r = pedir("POST", "/rest/v1/rpc/sync_enviar",
                   "{\"mudancas\":[" + mudanca("pistas", "p", 1, "n", "1", 2) + "]}", l.acesso);
    EXPECT_EQ(r.status, 200) << r.corpo;
}

}  // namespace
