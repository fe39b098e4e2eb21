// What a second round of attacks on the HTTP front shut out, each as the attack was made: bodies
// of signed-in calls announced large and trickled, which the server held in memory without a
// budget; addresses holding kept-alive connections until the connection table was full; and many
// addresses signing into their own accounts at once, whose requests queued in front of everyone
// else's at the workers. Where the fault kept others out, a legitimate client is answered during
// the attack; outcomes and counts are checked, never how long anything took.
#include <atomic>
#include <fstream>
#include <functional>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

const auto kCalado = [](const std::string&) {};

// A sync batch of exactly n bytes: a valid batch padded with blanks.
std::string lote(std::size_t n) {
    std::string s = "{\"mudancas\":[" + mudanca("voltas", "orc", 1, "tempo", "40123", 2) + "]}";
    s.resize(n, ' ');
    return s;
}

TEST(Memoria, CorposGuardadosTemOrcamentoEOEspacoVoltaQuandoAcabam) {
    // 1 MiB for bodies held in memory, 400 KiB of it per address, the last 256 KiB for small
    // bodies only. Bodies of 300 KiB announced and trickled used to be held without any bound.
    // Each here sends all of its body but the last byte: what it holds is what came.
    OutroServidor s([](Config& c) {
        c.limites.corpos = 1 << 20;
        c.limites.corpos_por_endereco = 400 << 10;
        c.limites.corpos_reservados = 256 << 10;
        c.diario = kCalado;
    });
    Login l = conta_nova_em(s.alvo(), "orcamento@kart.example", "senha123segura");
    const std::uint64_t n = 300 << 10;
    auto abrir = [&](const std::string& origem) {
        Conexao c(s.alvo().porta, origem);
        c.enviar(cabeca("POST", "/rest/v1/rpc/sync_enviar", n, s.alvo().chave, l.acesso) +
                 lote(n).substr(0, n - 1));
        return c;
    };
    struct Passo {
        const char* origem;
        int status;  // 0: held, waiting for the rest of its body
    } passos[] = {
        {"127.0.12.1", 0},
        {"127.0.12.1", 503},  // the address's share, by the announced lengths
        {"127.0.12.2", 0},
        {"127.0.12.3", 503},  // its bytes would pass what large bodies may take (768 KiB)
    };
    std::vector<Conexao> abertas;
    for (const auto& p : passos) {
        abertas.push_back(abrir(p.origem));
        Resposta r = abertas.back().resposta_ms(p.status ? 5000 : 300);
        EXPECT_EQ(r.status, p.status) << p.origem;
        if (p.status == 503) {
            EXPECT_NE(abertas.back().cabecalho.find("Retry-After: "), std::string::npos)
                << abertas.back().cabecalho;
        }
    }
    // A sign-in's small body still fits, in the part kept for small ones.
    EXPECT_EQ(
        pedir_de("127.0.12.9", "POST", "/auth/v1/token?grant_type=password",
                 R"({"email":"orcamento@kart.example","password":"senha123segura"})", "", s.alvo())
            .status,
        200);
    // The held bodies end (their clients leave): their space comes back.
    abertas.clear();
    int status = 0;
    for (int vez = 0; vez < 50 && status != 200; ++vez) {
        status =
            pedir_de("127.0.12.3", "POST", "/rest/v1/rpc/sync_enviar", lote(n), l.acesso, s.alvo())
                .status;
        if (status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
}

// The process's resident size in KiB (the server runs inside the test program).
long residente_kib() {
    std::ifstream f("/proc/self/status");
    for (std::string l; std::getline(f, l);)
        if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    return 0;
}

TEST(Memoria, CorposGrandesQueAcabamDevolvemAMemoriaAoSistema) {
    // Large bodies read into memory used to leave their memory with the allocator after they
    // ended (1.2 GB stayed after an attack). Eight batches of 6 MiB from eight addresses at once,
    // three times over: what stays resident afterwards is far less than what they took.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "o alocador do AddressSanitizer guarda a memória liberada em quarentena";
#endif
    OutroServidor s([](Config& c) { c.diario = kCalado; });
    Login l = conta_nova_em(s.alvo(), "devolve@kart.example");
    const std::string corpo = lote(6 << 20);
    const long antes = residente_kib();
    for (int rodada = 0; rodada < 3; ++rodada) {
        std::vector<std::thread> ts;
        std::atomic<int> ok{0};
        for (int a = 0; a < 8; ++a)
            ts.emplace_back([&, a] {
                ok += pedir_de("127.0.16." + std::to_string(a + 1), "POST",
                               "/rest/v1/rpc/sync_enviar", corpo, l.acesso, s.alvo())
                          .status == 200;
            });
        for (auto& t : ts) t.join();
        EXPECT_EQ(ok.load(), 8);
    }
    long depois = residente_kib();
    for (int vez = 0; vez < 60 && depois - antes > 24 * 1024; ++vez) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        depois = residente_kib();
    }
    std::printf("residente: antes %ld KiB, depois %ld KiB\n", antes, depois);
    EXPECT_LT(depois - antes, 24 * 1024);
}

// Waits for every connection to either close or stay open for `ms`; which ones closed.
std::vector<bool> fechadas(std::vector<Conexao>& cs, int ms) {
    std::vector<bool> visto(cs.size(), false);
    auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < fim) {
        for (size_t i = 0; i < cs.size(); ++i) {
            bool fechou = false;
            if (!visto[i] && !cs[i].receber_ms(0, &fechou) && fechou) visto[i] = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return visto;
}

TEST(Memoria, CorposLentosNaoGuardamOOrcamentoEOsQueNaoChegamNoPrazoAcabamCedo) {
    // 24 connections from 6 addresses each announce an 8 MiB sync batch and send it at 300 bytes
    // a second. Their announced lengths were set aside whole, 192 MiB, all that large bodies may
    // hold, and a legitimate batch of 203 KiB from another address was refused with 503; and at
    // that pace, far from arriving within its deadline (316 s), each held its place until then.
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) {
        c.relogio = relogio.funcao();
        c.diario = kCalado;
    });
    Login l = conta_nova_em(s.alvo(), "lentos@kart.example");
    std::vector<Conexao> lentos;
    for (int a = 0; a < 6; ++a)
        for (int j = 0; j < 4; ++j) {
            lentos.emplace_back(s.alvo().porta, "127.0.21." + std::to_string(a + 1));
            ASSERT_TRUE(lentos.back().enviar(cabeca("POST", "/rest/v1/rpc/sync_enviar",
                                                    std::uint64_t(8) << 20, s.alvo().chave,
                                                    l.acesso) +
                                             "{"));
        }
    EXPECT_EQ(fechadas(lentos, 300), std::vector<bool>(24, false));
    EXPECT_EQ(pedir_de("127.0.21.9", "POST", "/rest/v1/rpc/sync_enviar", lote(203 << 10),
                       l.acesso, s.alvo())
                  .status,
              200);
    // Beside them a batch of 128 KiB at 8 KiB a second arrives within its deadline and keeps
    // its place; the slow ones end once their first window shows their pace.
    const std::string corpo = lote(128 << 10);
    Conexao boa(s.alvo().porta, "127.0.21.8");
    ASSERT_TRUE(boa.enviar(
        cabeca("POST", "/rest/v1/rpc/sync_enviar", corpo.size(), s.alvo().chave, l.acesso)));
    for (int segundo = 0; segundo < 16; ++segundo) {
        for (auto& c : lentos) c.enviar(std::string(300, ' '));
        boa.enviar(corpo.substr(std::size_t(segundo) * (8 << 10), 8 << 10));
        relogio.avancar_s(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(boa.resposta(10).status, 200);
    EXPECT_EQ(fechadas(lentos, 500), std::vector<bool>(24, true));
}

// An account whose first sync page is about 6 MiB: 3 batches of 128 records of 16 KiB.
Login conta_de_pagina_grande(const Alvo& alvo, const std::string& email) {
    Login l = conta_nova_em(alvo, email);
    for (int lote_n = 0; lote_n < 3; ++lote_n) {
        std::string b = "{\"mudancas\":[";
        for (int i = 0; i < 128; ++i)
            b += (i ? "," : "") + mudanca("voltas", "p" + std::to_string(lote_n * 128 + i), 1,
                                          "dados", std::string(16 << 10, 'x'), 2);
        b += "]}";
        EXPECT_EQ(pedir_de("127.0.0.1", "POST", "/rest/v1/rpc/sync_enviar", b, l.acesso, alvo)
                      .status,
                  200);
    }
    return l;
}

TEST(Memoria, RespostasQueNinguemLeTemOrcamentoEAsGrandesEsperamEmArquivo) {
    // Requests for a large sync page whose answers are never read: each answer stayed in memory
    // for as long as its client let it (600 of them took the server from 100 to 630 MB). Answers
    // waiting in memory now count against the group's share (1 MiB here) and the group's next
    // request is refused with 503 before it runs; by default an answer this large waits in a
    // temporary file instead and holds no memory, so the next request runs.
    const struct {
        const char* nome;
        std::uint64_t em_disco;
        int status;
    } casos[] = {
        {"em memória", std::uint64_t(1) << 30, 503},
        {"em arquivo", Limites{}.resposta_em_disco, 200},
    };
    for (const auto& caso : casos) {
        OutroServidor s([&](Config& c) {
            c.limites.resposta_em_disco = caso.em_disco;
            c.limites.respostas_por_endereco = 1 << 20;
            c.diario = kCalado;
        });
        Login l = conta_de_pagina_grande(s.alvo(), std::string("pagina-") +
                                                       (caso.status == 503 ? "m" : "a") +
                                                       "@kart.example");
        const std::string pagina = R"({"desde":0,"limite":500})";
        std::vector<Conexao> caladas;
        for (int i = 0; i < 4; ++i) {
            caladas.emplace_back(s.alvo().porta, "127.0.23.1");
            ASSERT_TRUE(caladas.back().enviar(cabeca("POST", "/rest/v1/rpc/sync_receber",
                                                     pagina.size(), s.alvo().chave, l.acesso) +
                                              pagina));
        }
        // The pages are made and written as far as the sockets take them; then the address's
        // next request meets what is left of them.
        int status = 0;
        for (int vez = 0; vez < 50; ++vez) {
            status = pedir_de("127.0.23.1", "POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso,
                              s.alvo())
                         .status;
            if (status == caso.status) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(status, caso.status) << caso.nome;
        EXPECT_EQ(pedir_de("127.0.23.2", "POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso,
                           s.alvo())
                      .status,
                  200)
            << caso.nome;
        // The clients leave: what their answers held comes back.
        caladas.clear();
        for (int vez = 0; vez < 50 && status != 200; ++vez) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            status = pedir_de("127.0.23.1", "POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso,
                              s.alvo())
                         .status;
        }
        EXPECT_EQ(status, 200) << caso.nome;
    }
}

// A table of 16 places, the last 4 kept for addresses holding fewer than 2, on a fake clock.
void dezesseis_lugares(Config& c, RelogioFalso& relogio) {
    c.relogio = relogio.funcao();
    c.limites.conexoes = 16;
    c.limites.por_endereco = 4;
    c.limites.conexoes_reservadas = 4;
    c.limites.poucas = 2;
    c.diario = kCalado;
}

TEST(Conexoes, TabelaCheiaDeOciosasDaLugarAQuemChegaEEncurtaAOciosidade) {
    // Sixteen kept-alive connections that made one request each fill the table: a new client
    // used to be reset.
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) {
        dezesseis_lugares(c, relogio);
        c.limites.ociosa_ms = 60000;
        c.limites.ociosa_curta_ms = 5000;
        c.limites.linhas = 1;
    });
    const std::string assinado =
        "/storage/v1/object/sign/dash-arquivos/"
        "00000000-0000-4000-8000-000000000000/" +
        std::string(64, 'a') + "?expira=1&assinatura=x";
    const std::string pedido = "GET " + assinado + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<Conexao> cs;
    // Idle since 0, 100, …, 1500 ms: twelve from four addresses, then four of one each.
    for (int i = 0; i < 16; ++i) {
        const int endereco = i < 12 ? 1 + i / 3 : 1 + i;
        cs.emplace_back(s.alvo().porta, "127.0.13." + std::to_string(endereco));
        ASSERT_TRUE(cs.back().enviar(pedido));
        EXPECT_EQ(cs.back().resposta(5).status, 403) << i;
        // The answer reaches the client a moment before the server counts the connection idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        *relogio.ms += 100;
    }
    // A newcomer is answered; the connection idle the longest made room for it.
    cs.emplace_back(s.alvo().porta, "127.0.13.50");
    ASSERT_TRUE(cs.back().enviar(pedido));
    EXPECT_EQ(cs.back().resposta(5).status, 403);
    std::vector<bool> esperado(17, false);
    esperado[0] = true;
    EXPECT_EQ(fechadas(cs, 300), esperado);
    // Nearly full, idle connections get 5 s, not 60: at 5.65 s those idle since 650 ms or
    // earlier are closed.
    *relogio.ms += 5650 - 1600;
    for (int i = 1; i <= 6; ++i) esperado[size_t(i)] = true;
    EXPECT_EQ(fechadas(cs, 400), esperado);
    // Ten left, below the kept share: idle connections have their whole minute again.
    relogio.avancar_s(30);
    EXPECT_EQ(fechadas(cs, 400), esperado);
    EXPECT_EQ(cs.back().enviar(pedido) ? cs.back().resposta(5).status : 0, 403);
}

TEST(Conexoes, TabelaCheiaDeQuemNaoMandaNadaDaLugarAQuemChega) {
    // Sixteen addresses each open a connection and send nothing: with the head's deadline far
    // off, a newcomer used to be reset until it passed. The one waiting the longest goes.
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) {
        dezesseis_lugares(c, relogio);
        c.limites.prazo_cabecalho_ms = 60000;
    });
    std::vector<Conexao> cs;
    for (int i = 0; i < 16; ++i) {
        cs.emplace_back(s.alvo().porta, "127.0.14." + std::to_string(1 + i));
        // Time for the server to take it in before the clock moves on.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        *relogio.ms += 100;
    }
    const std::string pedido = "GET /auth/v1/user HTTP/1.1\r\nHost: x\r\n\r\n";
    cs.emplace_back(s.alvo().porta, "127.0.14.50");
    ASSERT_TRUE(cs.back().enviar(pedido));
    EXPECT_EQ(cs.back().resposta(5).status, 401);
    // The one that came first made room; the rest still wait for their heads (the newcomer's
    // own connection may end with its answer on a table this full).
    cs.pop_back();
    std::vector<bool> esperado(16, false);
    esperado[0] = true;
    EXPECT_EQ(fechadas(cs, 300), esperado);
}

// A server of two workers and a slow password hash, where an address may check passwords
// without limit.
void senhas_lentas(Config& c) {
    c.tarefas = 1;
    c.iteracoes = 20000;
    c.limites.senhas_por_endereco = 100000;
    c.diario = kCalado;
}

int entrar_de(const Alvo& alvo, const std::string& origem, const std::string& email) {
    return pedir_de(origem, "POST", "/auth/v1/token?grant_type=password",
                    "{\"email\":\"" + email + "\",\"password\":\"senha123segura\"}", "", alvo)
        .status;
}

// Addresses that keep sign-ins in flight until the object goes, each again as soon as it is
// answered: the j-th of address a comes from origem(a) into the account email(a, j).
class SemParar {
public:
    SemParar(const Alvo& alvo, int enderecos, int por_endereco,
             std::function<std::string(int)> origem, std::function<std::string(int, int)> email) {
        for (int a = 0; a < enderecos; ++a)
            for (int j = 0; j < por_endereco; ++j)
                ts_.emplace_back([this, alvo, origem, email, a, j] {
                    while (!fim_) {
                        const int st = entrar_de(alvo, origem(a), email(a, j));
                        ++respondidas;
                        if (st != 200) ++falhas;
                    }
                });
    }
    ~SemParar() { parar(); }
    void parar() {
        fim_ = true;
        for (auto& t : ts_)
            if (t.joinable()) t.join();
    }
    void esperar_respostas(int n) const {
        while (respondidas < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::atomic<int> respondidas{0}, falhas{0};

private:
    std::atomic<bool> fim_{false};
    std::vector<std::thread> ts_;
};

TEST(Trabalho, EnderecosQueEntramSemPararNaoPassamNaFrenteDosOutros) {
    // Two workers and a slow password hash; six addresses keep six sign-ins each into their
    // own accounts in flight. A first-come queue put the 30-odd waiting sign-ins in front of a
    // newcomer; in turns, it waits for about one of each other address.
    OutroServidor s(senhas_lentas);
    const int enderecos = 6, por_endereco = 6;
    auto origem = [](int a) { return "127.0.15." + std::to_string(a + 1); };
    auto email = [](int a, int) { return "fila-" + std::to_string(a) + "@kart.example"; };
    for (int a = 0; a <= enderecos; ++a) conta_nova_em(s.alvo(), email(a, 0));
    SemParar ataque(
        s.alvo(), enderecos, por_endereco, [&](int a) { return origem(a + 1); },
        [&](int a, int j) { return email(a + 1, j); });
    // Let the queue fill, then sign in three times from an address of its own.
    ataque.esperar_respostas(3 * enderecos * por_endereco);
    std::vector<int> na_frente;
    for (int vez = 0; vez < 3; ++vez) {
        const int antes = ataque.respondidas;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(entrar_de(s.alvo(), origem(0), email(0, 0)), 200);
        na_frente.push_back(ataque.respondidas - antes);
        std::printf("entrada legítima: %lld ms, %d respondidas antes\n",
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t0)
                        .count(),
                    na_frente.back());
    }
    ataque.parar();
    EXPECT_EQ(ataque.falhas.load(), 0);
    for (int n : na_frente) EXPECT_LT(n, 3 * enderecos) << "respondidas na frente";
}

TEST(Trabalho, QuemEntraDeOutroEnderecoNaoEsperaAVezDeCadaUmDosQueNaoParam) {
    // Twelve addresses keep four sign-ins each in flight, each into an account of its own. In
    // turns by address a newcomer still waited for one sign-in of each of them (the attack of
    // 24 addresses held a legitimate sign-in 2.8 s); by least recent turn, at the workers and at
    // the password hash, it waits for about those already under way.
    OutroServidor s(senhas_lentas);
    const int enderecos = 12, por_endereco = 4, vindas = 3;
    auto email = [](int a, int j) {
        return "revez-" + std::to_string(a) + "-" + std::to_string(j) + "@kart.example";
    };
    for (int a = 0; a < enderecos; ++a)
        for (int j = 0; j < por_endereco; ++j) conta_nova_em(s.alvo(), email(a, j));
    for (int j = 0; j < vindas; ++j) conta_nova_em(s.alvo(), email(99, j));
    SemParar ataque(
        s.alvo(), enderecos, por_endereco,
        [](int a) { return "127.0.17." + std::to_string(a + 1); }, email);
    ataque.esperar_respostas(2 * enderecos * por_endereco);
    // Each newcomer from an address that has not signed in before.
    std::vector<int> na_frente;
    for (int vez = 0; vez < vindas; ++vez) {
        const int antes = ataque.respondidas;
        EXPECT_EQ(entrar_de(s.alvo(), "127.0.18." + std::to_string(vez + 1), email(99, vez)), 200);
        na_frente.push_back(ataque.respondidas - antes);
    }
    ataque.parar();
    EXPECT_EQ(ataque.falhas.load(), 0);
    for (int n : na_frente) EXPECT_LT(n, enderecos / 2) << "respondidas na frente";
}

TEST(Trabalho, PedidoDeQuemJaSaiuNaoRoda) {
    // One request of an address at a time, and a slow password hash holding that turn; ten more
    // requests of the address wait for it, and their clients leave meanwhile: closing, or
    // shutting only their sending side after the request. The requests used to run all the
    // same, each its transaction, for nobody.
    for (const bool meio : {false, true}) {
        SCOPED_TRACE(meio ? "meio fechada" : "fechada");
        std::mutex m;
        std::vector<std::string> vistos;
        OutroServidor s([&](Config& c) {
            senhas_lentas(c);
            c.iteracoes = 400000;
            c.limites.trabalho_por_endereco = 1;
            c.observador = [&](const std::string& metodo, const std::string& caminho, int) {
                std::lock_guard g(m);
                vistos.push_back(metodo + " " + caminho);
            };
        });
        // Addresses and emails of their own in each round: the counters of attempts remain.
        const std::string origem = meio ? "127.0.27.1" : "127.0.24.1";
        const std::string sufixo = meio ? "-meio@kart.example" : "@kart.example";
        const std::string ocupante = "ocupa" + sufixo;
        conta_nova_em(s.alvo(), ocupante);
        std::thread ocupa([&] { EXPECT_EQ(entrar_de(s.alvo(), origem, ocupante), 200); });
        // A moment for the sign-in to take the address's turn (its hash then lasts far longer).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string corpo = "{\"email\":\"sai" + sufixo + "\"}";
        std::vector<Conexao> saem;
        for (int i = 0; i < 10; ++i) {
            saem.emplace_back(s.alvo().porta, origem);
            ASSERT_TRUE(saem.back().enviar(
                cabeca("POST", "/auth/v1/recover", corpo.size(), s.alvo().chave, s.alvo().chave) +
                corpo));
            if (meio) saem.back().parar_de_enviar();
        }
        if (!meio) saem.clear();
        ocupa.join();
        EXPECT_EQ(pedir_de(origem, "POST", "/auth/v1/recover",
                           "{\"email\":\"fica" + sufixo + "\"}", "", s.alvo())
                      .status,
                  200);
        std::lock_guard g(m);
        EXPECT_EQ(std::count(vistos.begin(), vistos.end(), "POST /auth/v1/recover"), 1);
    }
}

}  // namespace
