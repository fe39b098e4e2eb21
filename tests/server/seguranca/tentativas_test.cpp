// Limits on attempts as an attacker met them: wrong passwords spread over many addresses used to
// lock the owner out everywhere, guesses sent at once from one address passed its limit, one
// address could create accounts (and queue their mails) without end, and many addresses of one
// network each had an allowance of their own.
#include <atomic>

#include "../comum/servidor_teste.hpp"
#include "contagem.hpp"

using namespace teste;

namespace {

const std::string kSenhaCerta = "senha123segura";

std::string credenciais(const std::string& email, const std::string& senha) {
    return "{\"email\":" + json::texto(email) + ",\"password\":" + json::texto(senha) + "}";
}

// A password sign-in from a loopback address on a server whose clock the test holds: the status,
// and the seconds the clock had to move before the answer came (an answer held back).
struct Resultado {
    int status = 0;
    int segundos = 0;
};

Resultado entrar_de(const Alvo& alvo, RelogioFalso& relogio, const std::string& origem,
                    const std::string& corpo) {
    Conexao c(alvo.porta, origem);
    c.enviar("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: x\r\napikey: " +
             alvo.chave + "\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo);
    Resultado r;
    for (; r.segundos < 10; ++r.segundos) {
        if (c.receber_ms(300)) break;
        relogio.avancar_s(1);
    }
    r.status = c.resposta(10).status;
    return r;
}

TEST(Entrada, ErrosEspalhadosNaoTrancamODonoQueNaoErra) {
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) {
        c.relogio = relogio.funcao();
        c.diario = [](const std::string&) {};
    });
    const std::string email = "cobicado@kart.example";
    conta_nova_em(s.alvo(), email);
    const std::string errada = credenciais(email, "errada123"), certa = credenciais(email, kSenhaCerta);
    // 110 wrong passwords from 11 addresses, 10 each: each address reaches its own limit.
    for (int a = 1; a <= 11; ++a)
        for (int i = 0; i < 10; ++i) {
            Resultado r = entrar_de(s.alvo(), relogio, "127.0.7." + std::to_string(a), errada);
            EXPECT_EQ(r.status, 400) << a << " " << i;
            // Past 100 failures of the account from anywhere, answers are held, not refused.
            EXPECT_EQ(r.segundos >= 2, a == 11) << a << " " << i;
        }
    // The owner, from an address that has not failed, gets in (after the hold).
    Resultado dono = entrar_de(s.alvo(), relogio, "127.0.7.50", certa);
    EXPECT_EQ(dono.status, 200);
    EXPECT_GE(dono.segundos, 2);
    // An address that failed ten times is refused even with the right password.
    EXPECT_EQ(entrar_de(s.alvo(), relogio, "127.0.7.1", certa).status, 429);
}

TEST(Entrada, PalpitesAoMesmoTempoNaoPassamDoLimiteDoEndereco) {
    // A slow hash keeps many guesses in flight at once.
    OutroServidor s([](Config& c) {
        c.iteracoes = 100000;
        c.diario = [](const std::string&) {};
    });
    const std::string email = "paralelo@kart.example";
    conta_nova_em(s.alvo(), email);
    std::atomic<int> erradas{0}, recusadas{0}, outras{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 30; ++i)
        ts.emplace_back([&] {
            int st = pedir_de("127.0.7.100", "POST", "/auth/v1/token?grant_type=password",
                              credenciais(email, "errada123"), "", s.alvo())
                         .status;
            (st == 400 ? erradas : st == 429 ? recusadas : outras)++;
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(erradas.load(), 10);
    EXPECT_EQ(recusadas.load(), 20);
    EXPECT_EQ(outras.load(), 0);
}

TEST(Entrada, SenhaCertaTambemContaNoLimiteDoEnderecoENoDaConta) {
    // Each check is a slow key derivation: signing into one's own account in a loop was never
    // limited. Now every check counts against the client address (refused past its limit) and
    // against the account (held past its limit, wherever the checks came from).
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) {
        c.relogio = relogio.funcao();
        c.limites.senhas_por_endereco = 5;
        c.diario = [](const std::string&) {};
    });
    const std::string email = "repetido@kart.example";
    conta_nova_em(s.alvo(), email);
    const std::string certa = credenciais(email, kSenhaCerta);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(entrar_de(s.alvo(), relogio, "127.0.7.150", certa).status, 200) << i;
    EXPECT_EQ(entrar_de(s.alvo(), relogio, "127.0.7.150", certa).status, 429);
    // Wrong ones count the same, and another address has its own allowance.
    EXPECT_EQ(entrar_de(s.alvo(), relogio, "127.0.7.151", credenciais(email, "errada123")).status,
              400);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(entrar_de(s.alvo(), relogio, "127.0.7.151", certa).status, 200) << i;
    EXPECT_EQ(entrar_de(s.alvo(), relogio, "127.0.7.151", certa).status, 429);
    // 100 checks of the account from anywhere, right ones included: the next answers wait.
    for (int a = 0; a < 18; ++a)
        for (int i = 0; i < 5; ++i) {
            Resultado r = entrar_de(s.alvo(), relogio, "127.0.8." + std::to_string(a + 1), certa);
            EXPECT_EQ(r.status, 200) << a << " " << i;
            EXPECT_LT(r.segundos, 2) << a << " " << i;
        }
    Resultado segurado = entrar_de(s.alvo(), relogio, "127.0.8.100", certa);
    EXPECT_EQ(segurado.status, 200);
    EXPECT_GE(segurado.segundos, 2);
}

TEST(Cadastro, UmEnderecoSoCriaAlgumasContasPorVez) {
    const int limite = Limites{}.envios_por_endereco;
    OutroServidor s([&](Config& c) {
        c.limites.envios_por_endereco = limite;
        c.diario = [](const std::string&) {};
    });
    auto cadastrar = [&](const std::string& origem, int n) {
        return pedir_de(origem, "POST", "/auth/v1/signup",
                        credenciais("massa" + std::to_string(n) + "@kart.example", kSenhaCerta), "",
                        s.alvo())
            .status;
    };
    for (int i = 0; i < limite; ++i) ASSERT_EQ(cadastrar("127.0.8.1", i), 200) << i;
    EXPECT_EQ(cadastrar("127.0.8.1", limite), 429);
    // Code requests share the allowance: each may create an account and queues a mail.
    EXPECT_EQ(pedir_de("127.0.8.1", "POST", "/auth/v1/otp",
                       R"({"email":"massa-codigo@kart.example","create_user":true})", "", s.alvo())
                  .status,
              429);
    EXPECT_EQ(sql("SELECT count(*) FROM saida_correio WHERE para LIKE 'massa%'")[0][0].as<int>(),
              limite);
    EXPECT_EQ(sql("SELECT count(*) FROM contas WHERE email LIKE 'massa%'")[0][0].as<int>(), limite);
    // Another address is not affected.
    EXPECT_EQ(cadastrar("127.0.8.2", 1000), 200);
}

// Failed sign-ins with a new address each time, from the addresses of one /24: each one used to
// add a counter of its own until each address met its own limit, the network filling the table
// shared with everyone. Now the network holds only its share of counters; past it, its new
// attempts are refused, while a lock elsewhere holds and another network signs in.
TEST(Entrada, UmaRedeSoEncheSuaParteDosContadores) {
    OutroServidor s([](Config& c) { c.diario = [](const std::string&) {}; });
    const std::string email = "parte-dono@kart.example";
    conta_nova_em(s.alvo(), email);
    auto entrar = [&](const std::string& origem, const std::string& corpo) {
        return pedir_de(origem, "POST", "/auth/v1/token?grant_type=password", corpo, "", s.alvo())
            .status;
    };
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(entrar("127.0.31.1", credenciais(email, "errada123")), 400);
    ASSERT_EQ(entrar("127.0.31.1", credenciais(email, kSenhaCerta)), 429);
    int aceitas = 0, recusada_na_primeira = 0, n = 0;
    for (int a = 1; a <= 70 && !recusada_na_primeira; ++a)
        for (int i = 0; i < 50; ++i) {
            const int st = entrar("127.0.30." + std::to_string(a),
                                  credenciais("enchente" + std::to_string(n++) + "@kart.example",
                                              "errada123"));
            if (st != 400) {
                EXPECT_EQ(st, 429);
                if (i == 0) recusada_na_primeira = a;
                break;
            }
            ++aceitas;
        }
    EXPECT_LE(aceitas, int(Contagem::kPorRede));
    EXPECT_GT(recusada_na_primeira, 0);
    EXPECT_LE(recusada_na_primeira, int(Contagem::kGruposPorPrefixo));
    EXPECT_EQ(entrar("127.0.31.1", credenciais(email, kSenhaCerta)), 429);
    EXPECT_EQ(entrar("127.0.32.1", credenciais(email, kSenhaCerta)), 200);
}

TEST(Cadastro, EnderecosDemaisDeUmaRedeDividemUmaCota) {
    // One code request from each of tens of thousands of addresses: each had an allowance (and
    // its counters) of its own. Past a share of the addresses of one /24, the others count
    // together as that network.
    const int limite = Limites{}.envios_por_endereco;
    const int proprios = int(Contagem::kGruposPorPrefixo);
    OutroServidor s([&](Config& c) {
        c.limites.envios_por_endereco = limite;
        c.diario = [](const std::string&) {};
    });
    int n = 0;
    auto pedir_codigo = [&](const std::string& origem) {
        return pedir_de(origem, "POST", "/auth/v1/otp",
                        "{\"email\":\"rede" + std::to_string(n++) +
                            "@kart.example\",\"create_user\":true}",
                        "", s.alvo())
            .status;
    };
    for (int a = 1; a <= proprios; ++a)
        ASSERT_EQ(pedir_codigo("127.0.10." + std::to_string(a)), 200) << a;
    for (int i = 0; i < limite; ++i)
        ASSERT_EQ(pedir_codigo("127.0.10." + std::to_string(proprios + 1 + i)), 200) << i;
    EXPECT_EQ(pedir_codigo("127.0.10." + std::to_string(proprios + limite + 1)), 429);
    EXPECT_EQ(pedir_codigo("127.0.10.254"), 429);
    // An address counted on its own keeps its allowance; another network has its own.
    EXPECT_EQ(pedir_codigo("127.0.10.1"), 200);
    EXPECT_EQ(pedir_codigo("127.0.11.1"), 200);
    EXPECT_EQ(sql("SELECT count(*) FROM contas WHERE email LIKE 'rede%'")[0][0].as<int>(),
              proprios + limite + 2);
}

}  // namespace
