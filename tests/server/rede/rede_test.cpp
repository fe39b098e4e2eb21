// The HTTP front of the server as an outsider meets it: bodies refused by their announced length
// before a byte of them is read, bounded heads, a deadline for the whole head, a cap on the
// connections of one client address, silent clients that never hold the request threads, log
// lines that cannot be forged, the request observer and the program's own options.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "../comum/servidor_teste.hpp"

// These tests drive a running server over real sockets. Raw connections serve where the exact
// bytes or their timing matter, and the pedir helpers send whole requests. Tests that can share a
// server use the one padrao() gives; those needing their own clock, log, observer or token
// lifetime start an OutroServidor with a changed Config. Whatever such a server calls back into is
// declared before it, so that it is destroyed after it. The last test runs the program as a child
// process and judges its options, exit status and request record.
extern char** environ;

using namespace teste;

namespace {

// Each case sends only a head that announces a length, and no body follows. An answer can
// therefore arrive only if the server decides from the head alone; one that waited for the body
// would leave resposta without a status.
TEST(Corpos, TamanhoAnunciadoDemaisEhRecusadoAntesDeLerOCorpo) {
    Login l = conta_nova("corpos@kart.example");
    const std::string chave = padrao().chave;
    const std::uint64_t MiB = 1 << 20;
    // Sixty-four letters a have the shape of a SHA-256 in hex, the form of object name the real
    // upload in the next test uses.
    std::string objeto =
        "/storage/v1/object/dash-arquivos/" + l.usuario + "/" + std::string(64, 'a');
    struct Caso {
        std::string metodo, caminho, chave, token;
        std::uint64_t tamanho;
        int status;
    } casos[] = {
        // Only the publishable key: small bodies only.
        {"POST", "/auth/v1/signup", chave, chave, 100 * MiB, 413},
        {"POST", "/auth/v1/token?grant_type=password", chave, chave, 2 * MiB, 413},
        // A wrong key or token is refused before the length is even looked at.
        {"POST", "/auth/v1/signup", "errada", "errada", 100 * MiB, 401},
        {"POST", "/rest/v1/rpc/meu_perfil", chave, "token.que.nao.vale", 100 * MiB, 401},
        {"POST", objeto, chave, "token.que.nao.vale", 100 * MiB, 401},
        // Signed in: JSON calls up to about 1 MiB, the sync batch a few MiB more.
        {"POST", "/rest/v1/rpc/meu_perfil", chave, l.acesso, 2 * MiB, 413},
        {"POST", "/rest/v1/rpc/sync_enviar", chave, l.acesso, 100 * MiB, 413},
        // Uploads keep the large limit of a session file, and no more.
        {"POST", objeto, chave, l.acesso, 300 * MiB, 413},
        // An unknown path never gets to send its body.
        {"POST", "/rest/v1/nada", chave, l.acesso, 100 * MiB, 404},
    };
    // Every case opens its own connection: the body announced by the previous one was never sent,
    // so a further head on the same connection could be taken for that body.
    for (const auto& c : casos) {
        Conexao con(padrao().porta);
        ASSERT_TRUE(con.enviar(cabeca(c.metodo, c.caminho, c.tamanho, c.chave, c.token)));
        auto r = con.resposta(10);
        EXPECT_EQ(r.status, c.status) << c.caminho << " " << c.tamanho;
    }
}

TEST(Corpos, LoteDeSyncEArquivoMaioresQueUmMiBPassam) {
    Login l = conta_nova("lote-grande@kart.example");
    std::string lote = "{\"mudancas\":[";
    // 200 changes of 15,000 letters each make at least 3,000,000 bytes, past the 2,097,152 of 2
    // MiB. The ids v0 to v199 keep the changes distinct.
    for (int i = 0; i < 200; ++i)
        lote += (i ? "," : "") +
                mudanca("voltas", "v" + std::to_string(i), 1, "dados", std::string(15000, 'x'), 2);
    lote += "]}";
    // Guards the test itself: a smaller batch would pass without showing that this route accepts a
    // length that meu_perfil refuses above.
    ASSERT_GT(lote.size(), size_t(2) << 20);
    auto r = pedir("POST", "/rest/v1/rpc/sync_enviar", lote, l.acesso);
    EXPECT_EQ(r.status, 200) << r.corpo.substr(0, 200);
    // 5 << 20 is 5,242,880 bytes. The object is named by the SHA-256 of these same bytes, and
    // reading it back must give them all unchanged.
    std::string arquivo(5 << 20, 'z');
    auto up = pedir(
        "POST", "/storage/v1/object/dash-arquivos/" + l.usuario + "/" + cripto::sha256_hex(arquivo),
        arquivo, l.acesso, {{"x-upsert", "false"}}, "application/octet-stream");
    EXPECT_EQ(up.status, 200) << up.corpo;
    EXPECT_EQ(
        pedir("GET",
              "/storage/v1/object/dash-arquivos/" + l.usuario + "/" + cripto::sha256_hex(arquivo),
              "", l.acesso)
            .corpo,
        arquivo);
}

TEST(Corpos, JsonDeMuitosValoresMiudosEhRecusado) {
    // Each tiny value costs the reader far more memory than its two bytes.
    Login l = conta_nova("miudos@kart.example");
    // The opening is 10 bytes and each round adds 2, so the loop stops at exactly 1,000,000 bytes,
    // holding 499,996 zeros; the closing makes it 1,000,002. That is still below the 1,048,576 of
    // one MiB, so the 413 is about the number of values and not the length.
    std::string corpo = "{\"nome\":[0";
    while (corpo.size() < 1000000) corpo += ",0";
    corpo += "]}";
    auto r = pedir("POST", "/rest/v1/rpc/perfil_salvar", corpo, l.acesso);
    EXPECT_EQ(r.status, 413);
}

TEST(Cabecalhos, MuitosOuLongosDemaisSaoRecusados) {
    const std::string chave = padrao().chave;
    std::string muitos;
    // These 500 fields come to only 7,890 bytes, far less than the single long field of the next
    // case, so it is their number that is tried here.
    for (int i = 0; i < 500; ++i) muitos += "X-Campo-" + std::to_string(i) + ": v\r\n";
    const std::string casos[] = {
        "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\n" + muitos,
        "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\nX-Longo: " + std::string(40000, 'a') + "\r\n",
        "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n",
    };
    for (const auto& c : casos) {
        Conexao con(padrao().porta);
        // The shared ending completes each head with a key, a length and a matching body, which
        // leaves its size as the fault. The result of the send is not checked, since the server
        // may refuse and close before everything is written.
        con.enviar(c + "apikey: " + chave + "\r\nContent-Length: 2\r\n\r\n{}");
        auto r = con.resposta(10);
        EXPECT_TRUE(r.status == 431 || r.status == 414) << r.status << " " << c.substr(0, 40);
    }
}

TEST(Conexoes, CabecalhoQueNaoTerminaNoPrazoFechaAConexao) {
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) { c.relogio = relogio.funcao(); });
    Conexao con(s.alvo().porta);
    ASSERT_TRUE(con.aberta());
    // A client that drips its head a byte every two seconds keeps each read alive, never the
    // whole: the connection closes once ten seconds passed since it opened, and not before.
    ASSERT_TRUE(con.enviar("POST /auth/v1/recover HTTP/1.1\r\nX-Lento: "));
    int passos = 0;
    bool fechou = false;
    // Each round moves the server's clock by two seconds but waits at most 300 real milliseconds
    // for the close. The bound of 30 rounds ends the test if the connection never closes.
    while (!fechou && passos < 30) {
        con.enviar("a");
        relogio.avancar_s(2);
        ++passos;
        fechou = con.fecha_em_ms(300);
    }
    EXPECT_TRUE(fechou);
    // Five rounds of two seconds make the ten of the deadline; fewer would mean the server closed
    // too early.
    EXPECT_GE(passos, 5);
    // A whole head in time is answered.
    Conexao boa(s.alvo().porta);
    // The head comes in two parts, five seconds of the server's clock apart, which is inside the
    // deadline. The body is 27 bytes of JSON and three spaces, matching the announced 30.
    boa.enviar("POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\n");
    relogio.avancar_s(5);
    boa.enviar("apikey: " + s.alvo().chave +
               "\r\nContent-Length: 30\r\n\r\n{\"email\":\"ok@kart.example\"}   ");
    EXPECT_EQ(boa.resposta(10).status, 200);
}

TEST(Conexoes, UmEnderecoNaoPassaDoLimiteDeConexoes) {
    std::vector<Conexao> muitas;
    for (int i = 0; i < 40; ++i) {
        muitas.emplace_back(padrao().porta, "127.0.0.9");
        muitas.back().enviar("GET /auth/v1/user HTTP/1.1\r\n");
    }
    // Connections beyond the cap of one address are closed at once; the others stay.
    int fechadas = 0;
    auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Remembers which connections were already counted, as a closed one would report its end again
    // on every pass. Eight closed out of 40 leaves 32 open.
    std::vector<bool> visto(muitas.size(), false);
    while (fechadas < 8 && std::chrono::steady_clock::now() < fim) {
        for (size_t i = 0; i < muitas.size(); ++i) {
            bool fechou = false;
            if (!visto[i] && !muitas[i].receber(0, &fechou) && fechou) {
                visto[i] = true;
                ++fechadas;
            }
        }
    }
    EXPECT_EQ(fechadas, 8);
    EXPECT_EQ(
        pedir_de("127.0.0.10", "POST", "/auth/v1/recover", R"({"email":"x@kart.example"})").status,
        200);
}

TEST(Conexoes, ClientesQueNaoMandamNadaNaoPrendemOServidor) {
    std::vector<Conexao> caladas;
    for (int a = 0; a < 10; ++a)
        for (int i = 0; i < 30; ++i) {
            // Ten addresses with 30 connections each make 300 silent clients, while each address
            // stays under the 32 that the previous test sees kept open.
            caladas.emplace_back(padrao().porta, "127.0.1." + std::to_string(a + 1));
            caladas.back().enviar("POST /auth/v1/recover HTTP/1.1\r\n");
        }
    auto r = pedir_de("127.0.0.1", "POST", "/auth/v1/recover", R"({"email":"y@kart.example"})");
    EXPECT_EQ(r.status, 200);
}

// Collects log lines in memory. The server may log from several threads, so both writing and
// copying take the mutex, and copia hands out a copy that can be walked without it. The function
// returned by funcao keeps a pointer to this object, which must outlive the server using it.
struct Diario {
    std::mutex m;
    std::vector<std::string> linhas;
    std::function<void(const std::string&)> funcao() {
        return [this](const std::string& l) {
            std::lock_guard g(m);
            linhas.push_back(l);
        };
    }
    std::vector<std::string> copia() {
        std::lock_guard g(m);
        return linhas;
    }
};

TEST(Diario, CaminhoComControlesNaoForjaLinhasEErroDoBancoNaoExpoeOPedido) {
    Diario diario;
    OutroServidor s([&](Config& c) { c.diario = diario.funcao(); });
    Login l = conta_nova_em(s.alvo(), "diario@kart.example");
    {
        Conexao c(s.alvo().porta);
        // Decoded, %0A would start a new line reading like a genuine entry for /forjado with
        // status 200. The checks below want the path logged still encoded.
        c.enviar("GET /nada%0Avelmora-servidor:%20GET%20/forjado%20200 HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(c.resposta().status, 404);
    }
    {
        Conexao c(s.alvo().porta);
        // A raw escape sequence that erases a terminal line, and a bare CR, both inside the
        // request line.
        c.enviar("GET /a\x1b[2Kb\rc HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(c.resposta().status, 400);
    }
    // A database error whose text quotes the request's data.
    sql("CREATE FUNCTION recusar() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE EXCEPTION 'recusado: %', NEW.nome; END $$");
    // The WHEN clause limits the trigger to names beginning with segredo, so other updates of
    // accounts still go through.
    sql("CREATE TRIGGER recusar BEFORE UPDATE ON contas FOR EACH ROW "
        "WHEN (NEW.nome LIKE 'segredo%') EXECUTE FUNCTION recusar()");
    auto r = pedir_em(s.alvo(), "POST", "/rest/v1/rpc/perfil_salvar",
                      R"({"nome":"segredo do pedido"})", l.acesso);
    EXPECT_EQ(r.status, 500);
    auto linhas = diario.copia();
    bool codigo = false, caminho = false;
    for (const auto& linha : linhas) {
        // The unsigned type matters: where char is signed, the bytes of an accented letter would
        // be negative and fail the comparison.
        for (unsigned char ch : linha) EXPECT_GE(ch, 0x20) << linha;
        EXPECT_EQ(linha.find("segredo"), std::string::npos) << linha;
        EXPECT_EQ(linha.find("/forjado 200"), std::string::npos) << linha;
        // P0001 is the SQLSTATE PostgreSQL gives a plain RAISE EXCEPTION. The log must carry this
        // code while the message, which quotes the name, stays out.
        codigo |= linha.find("P0001") != std::string::npos;
        caminho |= linha.find("/nada%0A") != std::string::npos;
    }
    EXPECT_TRUE(codigo);
    EXPECT_TRUE(caminho);
}

TEST(Observador, CadaPedidoRespondidoEhContadoAntesDaResposta) {
    std::mutex m;
    std::vector<std::string> vistos;
    OutroServidor s([&](Config& c) {
        c.observador = [&](const std::string& metodo, const std::string& caminho, int status) {
            std::lock_guard g(m);
            vistos.push_back(metodo + " " + caminho + " " + std::to_string(status));
        };
    });
    // Takes the mutex itself, so it must not be called once the test holds the lock for the final
    // comparison.
    auto contar = [&] {
        std::lock_guard g(m);
        return vistos.size();
    };
    EXPECT_EQ(pedir_em(s.alvo(), "POST", "/rest/v1/rpc/meu_perfil?x=1", "{}", "ruim").status, 401);
    EXPECT_EQ(contar(), 1u);  // already counted when the answer arrived
    EXPECT_EQ(pedir_em(s.alvo(), "GET", "/nada").status, 404);
    EXPECT_EQ(
        pedir_em(s.alvo(), "POST", "/auth/v1/recover", R"({"email":"o@kart.example"})").status,
        200);
    std::lock_guard g(m);
    // The first entry has lost its ?x=1: the observer gets the path without the query. Requests
    // were sent one after another, so their order is fixed.
    EXPECT_EQ(vistos, (std::vector<std::string>{"POST /rest/v1/rpc/meu_perfil 401", "GET /nada 404",
                                                "POST /auth/v1/recover 200"}));
}

TEST(Vidas, AcessoVenceNoPrazoConfiguradoERenovacaoTrazOutro) {
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) {
        c.relogio = relogio.funcao();
        c.vida_acesso = 1;
    });
    Login l = conta_nova_em(s.alvo(), "vida@kart.example");
    EXPECT_EQ(pedir_em(s.alvo(), "POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).status, 200);
    // Two seconds on the fake clock outlive the one-second access token with no real waiting. The
    // refresh token must still be good after it.
    relogio.avancar_s(2);
    EXPECT_EQ(pedir_em(s.alvo(), "POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).status, 401);
    auto r = pedir_em(s.alvo(), "POST", "/auth/v1/token?grant_type=refresh_token",
                      "{\"refresh_token\":" + json::texto(l.renovacao) + "}");
    ASSERT_EQ(r.status, 200) << r.corpo;
    EXPECT_EQ(r.json().campo("expires_in")->inteiro(), 1);
    // The expiry must follow the configured clock, not the machine's: its present second plus the
    // lifetime of 1.
    EXPECT_EQ(r.json().campo("expires_at")->inteiro(), relogio.segundos() + 1);
    EXPECT_EQ(
        pedir_em(s.alvo(), "POST", "/rest/v1/rpc/meu_perfil", "{}", ler_login(r).acesso).status,
        200);
}

// Runs the program with its options, reads its two start lines, and stops it with SIGTERM.
TEST(Programa, OpcoesDeVidaERegistroDePedidosEmArquivo) {
    auto pasta = mundo().dados / "programa";
    std::filesystem::create_directories(pasta);
    auto registro = pasta / "pedidos.txt";
    Programa prog = iniciar_programa({"--dados", (pasta / "dados").string(), "--vida-acesso",
                                      "120", "--vida-renovacao", "3600", "--vida-sessao", "7200",
                                      "--graca-renovacao", "5", "--registro-pedidos",
                                      registro.string()});
    ASSERT_GT(prog.pid, 0);
    const pid_t pid = prog.pid;
    ASSERT_NE(prog.alvo.porta, 0) << prog.saida;
    const Alvo alvo = prog.alvo;
    Login l = conta_nova_em(alvo, "programa@kart.example");
    auto r = pedir_em(alvo, "POST", "/auth/v1/token?grant_type=password",
                      R"({"email":"programa@kart.example","password":"senha123segura"})");
    // The 120 given to --vida-acesso must come back in the sign-in answer, which shows that the
    // option reached the running server.
    EXPECT_EQ(r.json().campo("expires_in")->inteiro(), 120) << r.corpo;
    EXPECT_EQ(pedir_em(alvo, "POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).status, 200);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WIFEXITED is false for a process killed by a signal, so this demands that the program catch
    // SIGTERM and end by itself with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Read only after waitpid, when the program has ended and can write no more to it.
    std::ifstream f(registro);
    std::stringstream ss;
    ss << f.rdbuf();
    // The sign-up was made by conta_nova_em. The newline in the searched text makes sure that
    // nothing follows the status on its line.
    EXPECT_NE(ss.str().find("POST /auth/v1/signup 200\n"), std::string::npos) << ss.str();
    EXPECT_NE(ss.str().find("POST /rest/v1/rpc/meu_perfil 200\n"), std::string::npos);
}

}  // namespace
