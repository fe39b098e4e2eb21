// Mail through a configured mail command: requests only queue it in the outbox, so a command that
// never ends holds no request, connection or stop; the mail sender kills a run past its deadline
// with everything it started, tries a failed message again after growing pauses on the server's
// clock, logs each failure once with the message's row, and delivers a message once. The commands
// are small shell scripts in the test's folder that leave traces (their process ids, their runs,
// what they delivered) for the test to read.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

std::string ler(const std::filesystem::path& arquivo) {
    std::ifstream f(arquivo);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A folder of its own for each test's script and traces.
std::filesystem::path pasta_do_teste() {
    auto p = mundo().dados / "correio" /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

std::string script(const std::filesystem::path& pasta, const std::string& corpo) {
    auto p = pasta / "comando.sh";
    std::ofstream(p) << "#!/bin/sh\nd=" << pasta.string() << "\n" << corpo;
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p.string();
}

// A command that never ends, like a mail server that accepts a connection and never answers: it
// writes its process id (its group's) and waits on a child of its own, forever.
const char* const kNuncaAcaba = "echo $$ >> $d/grupos\nsleep 100000 &\nsleep 100000\n";

std::vector<pid_t> grupos(const std::filesystem::path& pasta) {
    std::vector<pid_t> g;
    std::ifstream f(pasta / "grupos");
    for (pid_t p; f >> p;) g.push_back(p);
    return g;
}

// Whether a process of the group is still running (a process ended but not yet reaped by whoever
// inherited it does not count).
bool grupo_vivo(pid_t grupo) {
    for (const auto& d : std::filesystem::directory_iterator("/proc")) {
        std::string s = ler(d.path() / "stat");
        const auto fecha = s.rfind(')');
        if (fecha == std::string::npos) continue;
        std::istringstream campos(s.substr(fecha + 1));
        char estado = 0;
        long pai = 0, grupo_dele = 0;
        campos >> estado >> pai >> grupo_dele;
        if (grupo_dele == grupo && estado != 'Z') return true;
    }
    return false;
}

// Kills the groups the script recorded when the test ends, whatever happened (declared after the
// server, so it goes first).
struct MataGrupos {
    std::filesystem::path pasta;
    ~MataGrupos() {
        for (pid_t g : grupos(pasta)) ::kill(-g, SIGKILL);
    }
};

// The log lines of a server.
struct Diario {
    std::mutex m;
    std::vector<std::string> linhas;
    std::function<void(const std::string&)> funcao(const std::shared_ptr<Diario>& eu) {
        return [eu](const std::string& l) {
            std::lock_guard g(eu->m);
            eu->linhas.push_back(l);
        };
    }
    int com(const std::string& trecho) {
        std::lock_guard g(m);
        return int(std::count_if(linhas.begin(), linhas.end(), [&](const std::string& l) {
            return l.find(trecho) != std::string::npos;
        }));
    }
};

// A sign-up whose answer must come within a few seconds (a request held by the mail command
// would hold it for ever).
int cadastro(const Alvo& alvo, const std::string& email) {
    httplib::Client cli("127.0.0.1", alvo.porta);
    cli.set_read_timeout(10, 0);
    auto r = cli.Post("/auth/v1/signup",
                      {{"apikey", alvo.chave}, {"Authorization", "Bearer " + alvo.chave}},
                      "{\"email\":" + json::texto(email) + ",\"password\":\"senha123segura\"}",
                      "application/json");
    return r ? r->status : 0;
}

int pendente(const std::string& email, const char* coluna = "tentativas") {
    auto r = sql(std::string("SELECT ") + coluna +
                     " FROM saida_correio WHERE pendente AND para = $1",
                 email);
    return r.empty() ? -1 : r[0][0].as<int>();
}

// Mail left pending by a test would go to the next test's command; the accounts of these tests
// (all of one domain) go too, so the program's other tests find only their own.
struct CaixaLimpa {
    CaixaLimpa() { sql("DELETE FROM saida_correio WHERE pendente"); }
    ~CaixaLimpa() {
        sql("DELETE FROM saida_correio WHERE pendente");
        sql("DELETE FROM contas WHERE email LIKE '%@correio.example'");
    }
};

TEST(CorreioPendente, ComandoQueNuncaAcabaNaoSeguraPedidosEPassaDoPrazoComOGrupoTodo) {
    CaixaLimpa limpa;
    Login dono = conta_nova("dono-da-vez@correio.example");
    const auto pasta = pasta_do_teste();
    RelogioFalso relogio;
    auto diario = std::make_shared<Diario>();
    OutroServidor s([&](Config& c) {
        c.correio = script(pasta, kNuncaAcaba);
        c.relogio = relogio.funcao();
        c.diario = diario->funcao(diario);
        c.limites.envios_por_endereco = 100;
    });
    MataGrupos mata{pasta};
    // More sign-ups than the server has database connections and workers: each is answered,
    // while the command holds the first message.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(cadastro(s.alvo(), "espera-" + std::to_string(i) + "@correio.example"), 200) << i;
    ASSERT_TRUE(quando([&] { return grupos(pasta).size() == 1; }));
    EXPECT_EQ(pedir_em(s.alvo(), "POST", "/auth/v1/token?grant_type=password",
                       R"({"email":"dono-da-vez@correio.example","password":"senha123segura"})")
                  .status,
              200);
    EXPECT_EQ(sql("SELECT count(*) FROM saida_correio WHERE pendente AND para LIKE 'espera-%'")[0]
                  [0]
                      .as<int>(),
              40);
    const pid_t primeiro = grupos(pasta)[0];
    EXPECT_TRUE(grupo_vivo(primeiro));
    // Past the deadline on the server's clock the run ends, the command's child with it, and the
    // message waits for another try; the next message's run begins.
    relogio.avancar_s(61);
    EXPECT_TRUE(quando([&] { return !grupo_vivo(primeiro); }));
    ASSERT_TRUE(quando([&] { return pendente("espera-0@correio.example") == 1; }));
    const std::string id =
        sql("SELECT id FROM saida_correio WHERE para = 'espera-0@correio.example'")[0][0]
            .as<std::string>();
    EXPECT_EQ(diario->com("falhou na mensagem " + id + " (passou do prazo"), 1);
    EXPECT_TRUE(quando([&] { return grupos(pasta).size() == 2; }));
}

// The program itself, stopped with SIGTERM while its mail command hangs: it ends within a few
// seconds, and so does the command with what it started.
TEST(CorreioPendente, SigtermParaOServidorComOComandoParado) {
    CaixaLimpa limpa;
    const auto pasta = pasta_do_teste();
    Programa prog = iniciar_programa(
        {"--dados", (pasta / "dados").string(), "--correio", script(pasta, kNuncaAcaba)});
    ASSERT_GT(prog.pid, 0);
    const pid_t pid = prog.pid;
    MataGrupos mata{pasta};
    ASSERT_NE(prog.alvo.porta, 0) << prog.saida;
    const Alvo alvo = prog.alvo;
    EXPECT_EQ(cadastro(alvo, "sigterm@correio.example"), 200);
    ASSERT_TRUE(quando([&] { return grupos(pasta).size() == 1; }));
    ::kill(pid, SIGTERM);
    int status = 0;
    const bool parou = quando([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 5);
    if (!parou) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(parou);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(quando([&] { return !grupo_vivo(grupos(pasta)[0]); }));
    // The message stays in the outbox, due again for the next start.
    EXPECT_EQ(pendente("sigterm@correio.example"), 0);
}

// The program killed outright (SIGKILL: no stop of its own) while its mail command hangs: the
// command and what it started end all the same, instead of running on with no one to end them.
TEST(CorreioPendente, SigkillNoServidorLevaOComandoParadoJunto) {
    CaixaLimpa limpa;
    const auto pasta = pasta_do_teste();
    Programa prog = iniciar_programa(
        {"--dados", (pasta / "dados").string(), "--correio", script(pasta, kNuncaAcaba)});
    ASSERT_GT(prog.pid, 0);
    MataGrupos mata{pasta};
    ASSERT_NE(prog.alvo.porta, 0) << prog.saida;
    EXPECT_EQ(cadastro(prog.alvo, "sigkill@correio.example"), 200);
    ASSERT_TRUE(quando([&] { return grupos(pasta).size() == 1; }));
    ::kill(prog.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(prog.pid, &status, 0), prog.pid);
    EXPECT_TRUE(quando([&] { return !grupo_vivo(grupos(pasta)[0]); }));
    EXPECT_EQ(pendente("sigkill@correio.example"), 0);
}

// A command that fails twice, then works: the message is tried again after each pause (the first
// within a minute) and delivered once; each failure is logged once, with the row's id.
TEST(CorreioPendente, FalhaDuasVezesEntregaUmaVez) {
    CaixaLimpa limpa;
    const auto pasta = pasta_do_teste();
    RelogioFalso relogio;
    auto diario = std::make_shared<Diario>();
    OutroServidor s([&](Config& c) {
        c.correio = script(pasta,
                           "n=$(($(cat $d/vezes 2>/dev/null || echo 0) + 1))\n"
                           "echo $n > $d/vezes\n"
                           "[ $n -ge 3 ] || exit 1\n"
                           "cat >> $d/entregues\n");
        c.relogio = relogio.funcao();
        c.diario = diario->funcao(diario);
    });
    auto vezes = [&] {
        const std::string v = ler(pasta / "vezes");
        return v.empty() ? 0 : std::stoi(v);
    };
    ASSERT_EQ(cadastro(s.alvo(), "tres-vezes@correio.example"), 200);
    ASSERT_TRUE(quando([&] { return pendente("tres-vezes@correio.example") == 1; }));
    const std::string id =
        sql("SELECT id FROM saida_correio WHERE para = 'tres-vezes@correio.example'")[0][0]
            .as<std::string>();
    EXPECT_EQ(diario->com("falhou na mensagem " + id + " (saiu com 1, tentativa 1)"), 1);
    relogio.avancar_s(30);
    ASSERT_TRUE(quando([&] { return pendente("tres-vezes@correio.example") == 2; }));
    EXPECT_EQ(diario->com("falhou na mensagem " + id + " (saiu com 1, tentativa 2)"), 1);
    // The pause doubled: the next try waits a minute.
    EXPECT_EQ(pendente("tres-vezes@correio.example", "proxima") - relogio.segundos(), 60);
    relogio.avancar_s(60);
    ASSERT_TRUE(quando([&] {
        return sql("SELECT 1 FROM saida_correio WHERE para = 'tres-vezes@correio.example'").empty();
    }));
    EXPECT_EQ(vezes(), 3);
    // Another message goes at once, and the first was delivered only once.
    ASSERT_EQ(cadastro(s.alvo(), "depois@correio.example"), 200);
    ASSERT_TRUE(quando([&] { return vezes() == 4; }));
    ASSERT_TRUE(quando([&] { return ler(pasta / "entregues").find("depois@") != std::string::npos; }));
    const std::string entregues = ler(pasta / "entregues");
    EXPECT_EQ(std::regex_search(entregues, std::regex("To: tres-vezes@correio.example\n")), true);
    const auto primeira = entregues.find("To: tres-vezes@");
    EXPECT_EQ(entregues.find("To: tres-vezes@", primeira + 1), std::string::npos) << entregues;
    EXPECT_EQ(diario->com("falhou na mensagem " + id), 2);
}

}  // namespace
