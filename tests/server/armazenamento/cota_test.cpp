// The quota and the temporary files of uploads, as an attacker met them: an account over its
// quota could push a whole body before being refused, a signed-out session could still start
// one, and parallel uploads each got a temporary file of the announced size. Everything here is
// decided on the upload's head, before a byte of its body is sent.
#include <algorithm>
#include <filesystem>
#include <map>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

std::string nome_falso(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "%04d", i);
    return std::string(60, 'c') + b;
}

std::string envio(const Alvo& alvo, const Login& l, const std::string& sha, std::uint64_t tamanho) {
    return "POST /storage/v1/object/dash-arquivos/" + l.usuario + "/" + sha +
           " HTTP/1.1\r\nHost: x\r\napikey: " + alvo.chave + "\r\nAuthorization: Bearer " +
           l.acesso + "\r\nContent-Type: application/octet-stream\r\nx-upsert: false\r\n" +
           "Content-Length: " + std::to_string(tamanho) + "\r\n\r\n";
}

std::size_t temporarios(const std::filesystem::path& objetos) {
    std::size_t n = 0;
    for (const auto& d : std::filesystem::directory_iterator(objetos / ".recebendo")) {
        (void)d;
        ++n;
    }
    return n;
}

// The heads sent on their own connections: how many were answered at once, with which status.
std::map<int, int> respostas_sem_corpo(std::vector<Conexao>& cs) {
    std::map<int, int> n;
    for (auto& c : cs) ++n[c.resposta(2).status];
    return n;
}

struct Cota {
    explicit Cota(const char* mb) { sql("UPDATE config SET valor = $1 WHERE chave = 'limite_gratis_mb'", mb); }
    ~Cota() { sql("UPDATE config SET valor = '1024' WHERE chave = 'limite_gratis_mb'"); }
};

TEST(Cota, EspacoESessaoSaoConferidosNoCabecalho) {
    Cota cota("1");  // 1 MiB
    Login l = conta_nova("cota-cabeca@kart.example");
    Conexao grande(padrao().porta);
    grande.enviar(envio(padrao(), l, nome_falso(1), 2 << 20));
    auto r = grande.resposta(5);
    EXPECT_EQ(r.status, 413);
    EXPECT_NE(r.corpo.find("não cabe no espaço do plano"), std::string::npos) << r.corpo;
    // A session that ended cannot start an upload, though its token still verifies.
    EXPECT_EQ(pedir("POST", "/auth/v1/logout", "", l.acesso).status, 204);
    Conexao encerrada(padrao().porta);
    encerrada.enviar(envio(padrao(), l, nome_falso(2), 1000));
    EXPECT_EQ(encerrada.resposta(5).status, 401);
    EXPECT_EQ(temporarios(mundo().dados / "objetos"), 0u);
}

TEST(Cota, EnviosParalelosReservamOEspacoAntesDoCorpo) {
    Cota cota("1");
    Login l = conta_nova("cota-paralela@kart.example");
    // 20 uploads of 300 KiB at once: three fit the 1 MiB, the other heads are refused at once
    // and no temporary file is made for them.
    std::vector<Conexao> cs;
    for (int i = 0; i < 20; ++i) {
        cs.emplace_back(padrao().porta, "127.0.9." + std::to_string(1 + i / 8));
        cs.back().enviar(envio(padrao(), l, nome_falso(i), 300 << 10));
    }
    std::map<int, int> n = respostas_sem_corpo(cs);
    EXPECT_EQ(n[413], 17);
    EXPECT_EQ(n[0], 3);  // still waiting for their bodies
    EXPECT_EQ(temporarios(mundo().dados / "objetos"), 3u);
    EXPECT_EQ(sql("SELECT count(*) FROM objetos o JOIN contas c ON c.id = o.conta WHERE c.email = "
                  "'cota-paralela@kart.example'")[0][0]
                  .as<int>(),
              0);
}

TEST(Cota, TemporariosTemTetoPorContaENoTodo) {
    OutroServidor s([](Config& c) {
        c.limites.temporarios_por_conta = 700 << 10;
        c.limites.temporarios = 1000 << 10;
        c.diario = [](const std::string&) {};
    });
    Login a = conta_nova_em(s.alvo(), "temp-a@kart.example");
    Login b = conta_nova_em(s.alvo(), "temp-b@kart.example");
    std::vector<Conexao> cs;
    auto abrir = [&](const Login& l, int i) {
        cs.emplace_back(s.alvo().porta);
        cs.back().enviar(envio(s.alvo(), l, nome_falso(i), 300 << 10));
        return cs.back().resposta(2).status;
    };
    EXPECT_EQ(abrir(a, 1), 0);
    EXPECT_EQ(abrir(a, 2), 0);
    EXPECT_EQ(abrir(a, 3), 503);  // the account's share: 600 of 700 KiB in use
    EXPECT_NE(cs.back().cabecalho.find("Retry-After: 5"), std::string::npos) << cs.back().cabecalho;
    EXPECT_EQ(abrir(b, 4), 0);
    EXPECT_EQ(abrir(b, 5), 503);  // all accounts: 900 of 1000 KiB in use
    EXPECT_NE(cs.back().cabecalho.find("Retry-After: 5"), std::string::npos) << cs.back().cabecalho;
    cs.clear();                    // the waiting uploads end, their reservations with them
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string bytes(300 << 10, 'x');
    auto r = pedir_em(s.alvo(), "POST",
                      "/storage/v1/object/dash-arquivos/" + b.usuario + "/" + cripto::sha256_hex(bytes),
                      bytes, b.acesso, {{"x-upsert", "false"}}, "application/octet-stream");
    EXPECT_EQ(r.status, 200) << r.corpo;
}

TEST(Cota, EnviosQueGotejamPerdemOLugarNoPrazoDoTamanhoEOsOutrosEnviam) {
    // Four accounts each fill their share of the temporary space with an upload trickled at 300
    // bytes a second: above the minimum pace, which alone let a 256 MiB body hold its space for
    // days and every other user's upload answer 503 meanwhile. A body now has a deadline that
    // grows with its length (here 5 s and 128 KiB a second: 13 s for 1 MiB).
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) {
        c.relogio = relogio.funcao();
        c.limites.temporarios = 4 << 20;
        c.limites.temporarios_por_conta = 1 << 20;
        c.limites.folga_corpo_ms = 5000;
        c.limites.ritmo_corpo = 128 << 10;
        c.diario = [](const std::string&) {};
    });
    std::vector<Conexao> gotejando;
    for (int i = 0; i < 4; ++i) {
        Login l = conta_nova_em(s.alvo(), "goteja-" + std::to_string(i) + "@kart.example");
        gotejando.emplace_back(s.alvo().porta, "127.0.14." + std::to_string(i + 1));
        ASSERT_TRUE(gotejando.back().enviar(envio(s.alvo(), l, nome_falso(100 + i), 1 << 20)));
        EXPECT_EQ(gotejando.back().resposta_ms(300).status, 0) << i;
    }
    Login outro = conta_nova_em(s.alvo(), "goteja-outro@kart.example");
    const std::string bytes = "uma sessão pequena";
    auto enviar = [&] {
        return pedir_de("127.0.14.9", "POST",
                        "/storage/v1/object/dash-arquivos/" + outro.usuario + "/" +
                            cripto::sha256_hex(bytes),
                        bytes, outro.acesso, s.alvo())
            .status;
    };
    EXPECT_EQ(enviar(), 503);  // the whole temporary space is held
    std::vector<int> fechou_em(gotejando.size(), -1);
    for (int segundo = 1; segundo <= 30; ++segundo) {
        for (std::size_t i = 0; i < gotejando.size(); ++i)
            if (fechou_em[i] < 0) gotejando[i].enviar(std::string(300, 'x'));
        relogio.avancar_s(1);
        // A few watchdog ticks to act on the new time.
        for (int espera = 0; espera < 15; ++espera) {
            for (std::size_t i = 0; i < gotejando.size(); ++i) {
                bool fechou = false;
                if (fechou_em[i] < 0 && !gotejando[i].receber_ms(0, &fechou) && fechou)
                    fechou_em[i] = segundo;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (std::count(fechou_em.begin(), fechou_em.end(), -1) == 0) break;
    }
    for (std::size_t i = 0; i < gotejando.size(); ++i) {
        EXPECT_GE(fechou_em[i], 12) << i;
        EXPECT_LE(fechou_em[i], 15) << i;
    }
    EXPECT_EQ(enviar(), 200);
    // The shares by default leave room when four accounts fill theirs.
    EXPECT_LE(4 * Limites{}.temporarios_por_conta, Limites{}.temporarios / 2);
}

}  // namespace
