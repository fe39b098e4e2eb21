// What broke when the HTTP front was attacked on loopback, each as the attack was made: a path
// long enough to exhaust a recursive matcher's stack, a body dripped a byte at a time to keep a
// slot, addresses that each hold many connections filling the server, heads that are malformed in
// small ways (a NUL in a field name, no Host, an end of "\n\r\n"), a request line of a thousand
// query arguments that the HTTP library choked on, an empty JSON object sent to a route without a
// body, and announced lengths that used to be reserved in memory before any byte of them arrived.
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>

extern char** environ;

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

const auto kSemDiario = [](const std::string&) {};

// The process's virtual size in KiB (the server runs inside the test program).
long memoria_virtual_kib() {
    std::ifstream f("/proc/self/status");
    for (std::string l; std::getline(f, l);)
        if (l.rfind("VmSize:", 0) == 0) return std::stol(l.substr(7));
    return 0;
}

// Waits for every connection to either close or stay open for `ms`; how many closed.
int fechadas_em(std::vector<Conexao>& cs, int ms) {
    std::vector<bool> visto(cs.size(), false);
    int n = 0;
    auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < fim) {
        for (size_t i = 0; i < cs.size(); ++i) {
            bool fechou = false;
            if (!visto[i] && !cs[i].receber_ms(0, &fechou) && fechou) {
                visto[i] = true;
                ++n;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return n;
}

TEST(Rotas, CaminhoLongoNaoDerrubaOServidor) {
    // Request lines far above the usual limit get as far as the route matching here. A matcher
    // that recursed once per character would exhaust its thread's stack on any of them.
    OutroServidor s([](Config& c) {
        c.limites.linha = 400000;
        c.limites.cabecalho = 500000;
        c.limites.memoria = std::size_t(2) << 20;
        c.diario = kSemDiario;
    });
    const std::string longo(150000, 'a');
    std::string barras;
    for (int i = 0; i < 75000; ++i) barras += "a/";
    const std::string caminhos[] = {
        "/storage/v1/object/dash-arquivos/" + longo,
        "/storage/v1/object/sign/dash-arquivos/" + longo + "/" + longo,
        "/storage/v1/object/dash-arquivos/" + barras + "b",
        "/auth/v1/factors/" + longo + "/verify",
        "/rest/v1/rpc/" + longo,
        "/" + longo,
    };
    for (const auto& caminho : caminhos) {
        Conexao con(s.alvo().porta);
        ASSERT_TRUE(con.enviar("POST " + caminho + " HTTP/1.1\r\nHost: x\r\napikey: " +
                               s.alvo().chave + "\r\nContent-Length: 2\r\n\r\n{}"));
        int status = con.resposta(20).status;
        EXPECT_TRUE(status == 401 || status == 404) << status << " " << caminho.substr(0, 40);
    }
    EXPECT_EQ(
        pedir_em(s.alvo(), "POST", "/auth/v1/recover", R"({"email":"longo@kart.example"})").status,
        200);
}

TEST(Conexoes, CorpoQueChegaDevagarPerdeOLugarEORitmoBomNao) {
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) {
        c.relogio = relogio.funcao();
        c.diario = kSemDiario;
    });
    // 100 bytes a second against a minimum of 256: every byte arrives well within the stall
    // time-out, which is what let such a client keep its place. 300 bytes a second passes.
    std::string corpo = R"({"email":"ritmo@kart.example"})";
    corpo.resize(6000, ' ');
    Conexao lenta(s.alvo().porta), boa(s.alvo().porta);
    ASSERT_TRUE(lenta.enviar(cabeca("POST", "/auth/v1/recover", 60000, s.alvo().chave, "")));
    ASSERT_TRUE(boa.enviar(cabeca("POST", "/auth/v1/recover", corpo.size(), s.alvo().chave, "")));
    int fechou_em = -1;
    for (int passo = 0; passo < 20; ++passo) {
        if (fechou_em < 0) lenta.enviar(std::string(100, ' '));
        boa.enviar(corpo.substr(size_t(passo) * 300, 300));
        relogio.avancar_s(1);
        if (fechou_em < 0 && lenta.fecha_em_ms(150)) fechou_em = passo;
    }
    EXPECT_GE(fechou_em, 9);
    EXPECT_LE(fechou_em, 13);
    EXPECT_EQ(boa.resposta(10).status, 200);
}

TEST(Conexoes, EnderecosQueTemPoucasLigacoesAindaEntram) {
    // 40 connections in all, 10 per address, the last 10 only for addresses holding fewer than
    // 2. Four addresses each opening 10 used to fill the server; a fifth found no room.
    RelogioFalso relogio;  // no deadline passes while the connections sit silent
    OutroServidor s([&](Config& c) {
        c.relogio = relogio.funcao();
        c.limites.conexoes = 40;
        c.limites.por_endereco = 10;
        c.limites.conexoes_reservadas = 10;
        c.limites.poucas = 2;
        c.limites.linhas = 1;  // accepted in the order they came
        c.diario = kSemDiario;
    });
    std::vector<std::vector<Conexao>> por_endereco(4);
    for (int a = 0; a < 4; ++a) {
        for (int i = 0; i < 10; ++i) por_endereco[a].emplace_back(s.alvo().porta, "127.0.3." + std::to_string(a + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<int> fechadas;
    for (auto& cs : por_endereco) fechadas.push_back(fechadas_em(cs, 300));
    EXPECT_EQ(fechadas, (std::vector<int>{0, 0, 0, 8}));
    // An address holding many gets no more; one holding none still gets in and is answered.
    std::vector<Conexao> mais;
    mais.emplace_back(s.alvo().porta, "127.0.3.1");
    EXPECT_EQ(fechadas_em(mais, 300), 1);
    EXPECT_EQ(pedir_de("127.0.3.9", "POST", "/auth/v1/recover", R"({"email":"vez@kart.example"})",
                       "", s.alvo())
                  .status,
              200);
}

// Runs a program (no shell) and waits for it; true when it exited with 0.
bool rodar(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A connection from an IPv6 address to [::1]; -1 when it could not be made.
int ligar_v6(const std::string& origem, int porta) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, origem.c_str(), &a.sin6_addr);
    sockaddr_in6 d{};
    d.sin6_family = AF_INET6;
    d.sin6_port = htons(uint16_t(porta));
    d.sin6_addr = in6addr_loopback;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server closes the connection within the time, without sending anything.
bool fechada(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char b;
    return ::recv(fd, &b, 1, 0) == 0;
}

TEST(Conexoes, EmIPv6UmBloco64ContaComoUmEndereco) {
    // In a network namespace of this thread's own (root only), whose loopback carries addresses
    // of two /64 networks: one machine holding a /64 must not get past the cap of one address.
    std::string pulou;
    std::thread t([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            pulou = "sem permissão para um namespace de rede";
            return;
        }
        bool ok = rodar({"ip", "link", "set", "lo", "up"});
        for (const char* e : {"2001:db8:1::2", "2001:db8:1::3", "2001:db8:1::4", "2001:db8:1::5",
                              "2001:db8:2::2"})
            ok = ok && rodar({"ip", "-6", "addr", "add", std::string(e) + "/64", "dev", "lo", "nodad"});
        if (!ok) {
            pulou = "sem IPv6 no namespace de rede";
            return;
        }
        RelogioFalso relogio;
        OutroServidor s([&](Config& c) {
            c.endereco = "::1";
            c.relogio = relogio.funcao();
            c.limites.por_endereco = 3;
            c.limites.linhas = 1;
            c.diario = kSemDiario;
        });
        std::vector<int> fds;
        for (const char* e : {"2001:db8:1::2", "2001:db8:1::3", "2001:db8:1::4", "2001:db8:1::5"})
            fds.push_back(ligar_v6(e, s.alvo().porta));
        for (int fd : fds) EXPECT_GE(fd, 0);
        std::vector<bool> fechou;
        for (int fd : fds) fechou.push_back(fechada(fd, 300));
        EXPECT_EQ(fechou, (std::vector<bool>{false, false, false, true}));
        // Another /64 is another address.
        int outra = ligar_v6("2001:db8:2::2", s.alvo().porta);
        const std::string corpo = R"({"email":"v6@kart.example"})";
        std::string pedido = "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\napikey: " +
                             s.alvo().chave + "\r\nContent-Length: " +
                             std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n" +
                             corpo;
        ASSERT_EQ(::send(outra, pedido.data(), pedido.size(), MSG_NOSIGNAL), ssize_t(pedido.size()));
        std::string lido;
        char b[4096];
        pollfd p{outra, POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0) {
            ssize_t n = ::recv(outra, b, sizeof b, 0);
            if (n <= 0) break;
            lido.append(b, size_t(n));
        }
        EXPECT_EQ(lido.substr(0, 12), "HTTP/1.1 200");
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
        ::close(outra);
    });
    t.join();
    if (!pulou.empty()) GTEST_SKIP() << pulou;
}

TEST(Cabecalhos, CabecaMalformadaEhRecusadaEACertaRespondidaSemEsperar) {
    const std::string chave = padrao().chave;
    const std::string corpo = R"({"email":"cabeca@kart.example"})";
    const std::string tam = std::to_string(corpo.size());
    const std::string ok = "apikey: " + chave + "\r\nContent-Length: " + tam + "\r\n";
    struct Caso {
        const char* nome;
        std::string pedido;
        int status;
    } casos[] = {
        {"NUL no nome de um campo",
         "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\n" + std::string("X-A\0B: v\r\n", 10) + ok +
             "\r\n" + corpo,
         400},
        {"espaço no nome de um campo",
         "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\nX A: v\r\n" + ok + "\r\n" + corpo, 400},
        {"HTTP/1.1 sem Host", "POST /auth/v1/recover HTTP/1.1\r\n" + ok + "\r\n" + corpo, 400},
        {"primeiro campo começando com espaço",
         "POST /auth/v1/recover HTTP/1.1\r\n Host: x\r\n" + ok + "\r\n" + corpo, 400},
        {"dois Host",
         "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\nHost: y\r\n" + ok + "\r\n" + corpo, 400},
        {"Transfer-Encoding",
         "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n" + ok +
             "\r\n" + corpo,
         411},
        {"dois Content-Length diferentes",
         "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n" + ok + "\r\n" + corpo,
         400},
        {"HTTP/1.0 sem Host", "POST /auth/v1/recover HTTP/1.0\r\n" + ok + "\r\n" + corpo, 200},
        {"cabeça que termina em \\n\\r\\n",
         "POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\napikey: " + chave +
             "\r\nContent-Length: " + tam + "\n\r\n" + corpo,
         200},
    };
    int n = 0;
    for (const auto& c : casos) {
        // Each its own address: the mail rate of one address would answer 429.
        std::string pedido = c.pedido;
        pedido.replace(pedido.rfind("cabeca@"), 6, "cabec" + std::to_string(n++));
        Conexao con(padrao().porta);
        ASSERT_TRUE(con.enviar(pedido)) << c.nome;
        // Well within the head's deadline (10 s): nothing waits for it.
        Resposta r = con.resposta(3);
        EXPECT_EQ(r.status, c.status) << c.nome;
        // One status line and one head: a head sent twice reads as a body starting with it.
        EXPECT_NE(r.corpo.rfind("HTTP/", 0), 0u) << c.nome << ": " << r.corpo.substr(0, 40);
    }
}

// The answers of the connections, all awaited together for up to `ms`: status 0 for one that
// none came on.
std::vector<int> respostas(std::vector<Conexao>& cs, int ms) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<int> st;
    for (auto& c : cs) {
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(
            fim - std::chrono::steady_clock::now());
        st.push_back(c.resposta_ms(int(std::max<std::int64_t>(1, falta.count()))).status);
    }
    return st;
}

TEST(Cabecalhos, LinhaComArgumentosDemaisEhRecusadaNaHoraESemDerrubarOServidor) {
    // A request line of 6.9 KB, under its limit, with a thousand query arguments: the library
    // ran out of its connection memory splitting them, never finished the head, spun a core
    // until the deadline and then crashed the server. The clock is the test's: an answer that
    // comes is the front's, not the head deadline's.
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) {
        c.relogio = relogio.funcao();
        c.diario = kSemDiario;
    });
    Login l = conta_nova_em(s.alvo(), "argumentos@kart.example");
    const std::string mil = "/auth/v1/user?" + consulta_de(1000);
    ASSERT_GT(mil.size(), 6800u);
    ASSERT_LT(mil.size(), Limites{}.linha);
    // Three rounds of thirty, each from its own address; what is left of a round is past its
    // head's deadline before the next.
    for (int rodada = 0; rodada < 3; ++rodada) {
        std::vector<Conexao> cs;
        for (int i = 0; i < 30; ++i) {
            cs.emplace_back(s.alvo().porta, "127.0.16." + std::to_string(rodada * 30 + i + 1));
            ASSERT_TRUE(cs.back().enviar("GET " + mil + " HTTP/1.1\r\nHost: x\r\napikey: " +
                                         s.alvo().chave + "\r\n\r\n"));
        }
        EXPECT_EQ(respostas(cs, 5000), std::vector<int>(30, 414)) << "rodada " << rodada;
        relogio.avancar_s(11);
    }
    // Past the cap of arguments, however short the line; the application's few pass.
    const struct {
        std::string consulta;
        int status;
    } casos[] = {
        {consulta_de(65), 414},
        {std::string(64, '&'), 414},
        {consulta_de(64), 200},
        {"x=1", 200},
    };
    for (const auto& c : casos) {
        Conexao con(s.alvo().porta, "127.0.16.200");
        ASSERT_TRUE(con.enviar("GET /auth/v1/user?" + c.consulta +
                               " HTTP/1.1\r\nHost: x\r\napikey: " + s.alvo().chave +
                               "\r\nAuthorization: Bearer " + l.acesso + "\r\n\r\n"));
        EXPECT_EQ(con.resposta(5).status, c.status) << c.consulta.substr(0, 30);
    }
    // The fields of a head take the same memory: thousands of tiny ones are refused at once too.
    std::string miudos;
    for (int i = 0; i < 4000; ++i) miudos += "a:b\r\n";
    Conexao con(s.alvo().porta, "127.0.16.201");
    ASSERT_TRUE(con.enviar("GET /auth/v1/user HTTP/1.1\r\nHost: x\r\n" + miudos + "\r\n"));
    EXPECT_EQ(con.resposta(5).status, 431);
    EXPECT_EQ(pedir_em(s.alvo(), "GET", "/auth/v1/user", "", l.acesso).status, 200);
}

TEST(Corpos, RotaSemCorpoAceitaUmObjetoVazioEMaisNada) {
    Login l = conta_nova("sair-vazio@kart.example");
    EXPECT_EQ(pedir("POST", "/auth/v1/logout", "{}", l.acesso).status, 204);
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).status, 401);
    // A small body that is not an empty object is malformed (400), not large (413); one
    // announced past what such a route reads is large. None of them signs anyone out.
    Login m = conta_nova("sair-cheio@kart.example");
    const struct {
        std::string corpo;
        int status;
    } casos[] = {
        {R"({"scope":"global"})", 400},
        {"[]", 400},
        {"null", 400},
        {" [ ] ", 400},
        {"0", 400},
        {"{", 400},
        {std::string(65, ' '), 413},
        {"{" + std::string(200, ' ') + "}", 413},
    };
    for (const auto& c : casos) {
        auto r = pedir("POST", "/auth/v1/logout", c.corpo, m.acesso);
        EXPECT_EQ(r.status, c.status) << "[" << c.corpo << "]";
        if (c.status == 400) EXPECT_NE(r.corpo.find("não leva corpo"), std::string::npos) << r.corpo;
    }
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", m.acesso).status, 200);
}

TEST(Corpos, TamanhoAnunciadoNaoReservaMemoriaAntesDosBytes) {
    // A budget of bodies that lets all of them in: what is counted must not be allocated.
    OutroServidor s([](Config& c) {
        c.limites.corpos = std::uint64_t(1) << 30;
        c.limites.corpos_por_endereco = std::uint64_t(1) << 30;
        c.diario = kSemDiario;
    });
    Login l = conta_nova_em(s.alvo(), "reserva@kart.example");
    const long antes = memoria_virtual_kib();
    // 30 sync batches of 8 MiB announced and never sent: 240 MiB if each were set aside.
    std::vector<Conexao> cs;
    for (int i = 0; i < 30; ++i) {
        cs.emplace_back(s.alvo().porta, "127.0.6.1");
        ASSERT_TRUE(cs.back().enviar(cabeca("POST", "/rest/v1/rpc/sync_enviar", std::uint64_t(8) << 20,
                                            s.alvo().chave, l.acesso) +
                                     "{"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(memoria_virtual_kib() - antes, 64 * 1024);
    EXPECT_EQ(fechadas_em(cs, 100), 0);
}

}  // namespace
