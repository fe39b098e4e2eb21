// dash-simulado as people and scripts use it: its "pronto" line, its Portuguese usage text and
// refusals, the real client downloading from it over loopback (demo sessions and a folder of
// .xrk/.xrz files); and, where the machine lets users make network namespaces, broadcast
// discovery finding it at 10.0.0.1 for real through a veth pair.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "PrivateNetwork.h"
#include "dash/BroadcastDiscovery.h"
#include "dash/DevDash.h"
#include "faulty_stream.h"
#include "fixture.h"
#include "session/Zlib.h"

using namespace zavora;
using namespace dash_test;

namespace {

// The simulator's standard error, line by line: every line must be one the test expects (or the
// notice Qt prints where the session has no runtime folder); a sanitizer's report, or any other
// error, fails the test that ran it.
void expectOnlyExpectedErrors(const QString& errors, const QStringList& expected,
                              const std::string& who) {
    static const QRegularExpression qtNotice(QStringLiteral("^QStandardPaths: "));
    for (const QString& line : errors.split(u'\n', Qt::SkipEmptyParts)) {
        bool known = qtNotice.match(line).hasMatch();
        for (const QString& e : expected) known = known || line.contains(e);
        EXPECT_TRUE(known) << who << " escreveu no erro padrão: " << line.toStdString()
                           << "\n(tudo:)\n"
                           << errors.toStdString();
        if (!known) return;
    }
}

// A running simulator; stopped with SIGTERM when it goes, when it must end cleanly (status 0) and
// have written to its standard error only the lines the test expects.
struct Simulator {
    QProcess process;
    quint16 tcp = 0;
    quint16 udp = 0;
    QStringList expectedErrors;
    QString errors;

    explicit Simulator(QStringList args, QStringList expected = {})
        : expectedErrors(std::move(expected)) {
        process.setProgram(QStringLiteral(DASH_SIMULADO));
        process.setArguments(args);
        process.start();
        if (!process.waitForStarted(5000)) return;
        QByteArray line;
        while (!line.contains('\n') && process.waitForReadyRead(5000)) line += process.readLine();
        const auto m = QRegularExpression("^pronto tcp=(\\d+) udp=(\\d+)\n$").match(line);
        if (m.hasMatch()) {
            tcp = quint16(m.captured(1).toUInt());
            udp = quint16(m.captured(2).toUInt());
        }
    }
    ~Simulator() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            EXPECT_TRUE(process.waitForFinished(15000)) << "dash-simulado não terminou";
        }
        if (tcp > 0) {
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0) << standardError().toStdString();
        }
        expectOnlyExpectedErrors(standardError(), expectedErrors, "dash-simulado");
    }
    // Everything it wrote to its standard error so far.
    const QString& standardError() {
        errors += QString::fromUtf8(process.readAllStandardError());
        return errors;
    }
    AiMClientConfig config() const {
        return DevDash::clientConfig(DevDash::Target{"127.0.0.1", tcp, udp});
    }
};

}  // namespace

TEST(DashSimulado, ServesTheDemoSessionsToTheRealClient) {
    PrivateTemp temp;
    Simulator sim({"--porta-tcp", "0", "--porta-udp", "0"});
    ASSERT_GT(sim.tcp, 0);
    ASSERT_GT(sim.udp, 0);
    AiMDashClient client(sim.config());
    auto info = client.deviceInfo();
    EXPECT_EQ(result(info).name, "Demo7");
    auto list = client.listSessions();
    ASSERT_EQ(result(list).size(), 4);
    const MockSessionSpec& spec = MockDashData::sessions()[1];
    auto download = client.download(spec.session, {});
    EXPECT_EQ(readFile(result(download)), spec.xrz);
    sim.process.terminate();
    ASSERT_TRUE(sim.process.waitForFinished(15000));
    EXPECT_EQ(sim.process.exitCode(), 0);
}

TEST(DashSimulado, QuirkFlagsReachTheEngine) {
    PrivateTemp temp;
    Simulator sim({"--porta-tcp", "0", "--porta-udp", "0", "--eco-hello", "--lista-crua",
                   "--segundo-cabecalho-tardio", "--cabecalhos-sem-eco"});
    ASSERT_GT(sim.tcp, 0);
    AiMDashClient client(sim.config());
    const MockSessionSpec& spec = MockDashData::sessions()[3];
    auto download = client.download(spec.session, {});
    EXPECT_EQ(readFile(result(download)), spec.xrz);
}

TEST(DashSimulado, ServesTheFilesOfAFolder) {
    PrivateTemp temp;
    QTemporaryDir folder;
    fixture::Scenario scenario = fixture::basic_scenario(4, 30);
    scenario.date = "12/16/26";  // month/day/year, as session files write it
    const fixture::Bytes xrk = fixture::make_xrk(scenario);
    const QByteArray xrkBytes(reinterpret_cast<const char*>(xrk.data()), qsizetype(xrk.size()));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("treino_1.xrk", xrkBytes);
    write("corrida.XRZ", Zlib::storedStream(xrkBytes));
    write("nome com espaço.xrz", Zlib::storedStream(xrkBytes));
    write("lixo.xrz", "não é zlib");
    write("notas.txt", "x");

    Simulator sim({"--porta-tcp", "0", "--porta-udp", "0", "--pasta", folder.path()},
                  {"ignorado (nome inválido para o dash): nome com espaço.xrz",
                   "servido sem dados da sessão", "ignorado", "notas.txt"});
    ASSERT_GT(sim.tcp, 0);
    const QString warnings = sim.standardError();
    EXPECT_TRUE(warnings.contains("ignorado (nome inválido para o dash): nome com espaço.xrz"));
    EXPECT_TRUE(warnings.contains("servido sem dados da sessão"));
    AiMDashClient client(sim.config());
    auto list = client.listSessions();
    const QList<DashSession> sessions = result(list);
    QStringList names;
    for (const auto& s : sessions) names << s.fileName;
    EXPECT_EQ(names, (QStringList{"corrida.xrz", "lixo.xrz", "treino_1.xrz"}));
    const DashSession& treino = sessions[2];
    EXPECT_EQ(treino.date, "16/12/2026");
    EXPECT_EQ(treino.time, "14:05:00");
    EXPECT_EQ(treino.laps, 4);
    EXPECT_EQ(treino.driver, "Piloto Teste");
    EXPECT_TRUE(treino.bestLapMs);
    EXPECT_EQ(sessions[1].date, "");  // served without rows
    auto download = client.download(treino, {});
    EXPECT_EQ(Zlib::inflate(readFile(result(download))), xrkBytes);
}

TEST(DashSimulado, UsageAndRefusals) {
    QProcess help;
    help.start(QStringLiteral(DASH_SIMULADO), {"--ajuda"});
    ASSERT_TRUE(help.waitForFinished(5000));
    const QString usage = QString::fromUtf8(help.readAllStandardOutput());
    EXPECT_TRUE(usage.startsWith("uso: dash-simulado [opções]"));
    EXPECT_TRUE(usage.contains("--permitir-rede"));
    EXPECT_EQ(help.exitCode(), 0);

    for (const QStringList& args : {QStringList{"--porta-tcp", "70000"}, QStringList{"--xyz"},
                                    QStringList{"--pasta", "/nao/existe"}}) {
        QProcess bad;
        bad.start(QStringLiteral(DASH_SIMULADO), args);
        ASSERT_TRUE(bad.waitForFinished(5000));
        EXPECT_EQ(bad.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(bad.readAllStandardError()).startsWith("dash-simulado: "));
    }

    // A port already taken is reported, and nothing listens.
    Simulator first({"--porta-tcp", "0", "--porta-udp", "0"});
    ASSERT_GT(first.tcp, 0);
    QProcess second;
    second.start(QStringLiteral(DASH_SIMULADO),
                 {"--porta-tcp", QString::number(first.tcp), "--porta-udp", "0"});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                    .startsWith("dash-simulado: não foi possível escutar: "));
}

TEST(DashSimulado, ListensOnLoopbackOnlyUnlessAllowed) {
    Simulator sim({"--porta-tcp", "0", "--porta-udp", "0"});
    ASSERT_GT(sim.tcp, 0);
    QFile tcp("/proc/net/tcp");
    ASSERT_TRUE(tcp.open(QIODevice::ReadOnly));
    const QString table = QString::fromLatin1(tcp.readAll());
    // 0100007F is 127.0.0.1 as /proc writes it; the port in upper-case hex.
    const QString port = QStringLiteral("%1").arg(sim.tcp, 4, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(table.contains("0100007F:" + port + " 00000000:0000 0A"));
    EXPECT_FALSE(table.contains("00000000:" + port + " 00000000:0000 0A"));
}

// ---- broadcast discovery in a network namespace ----

namespace {

const char* const kInnerVariable = "VELMORA_TESTE_NS";

}  // namespace

// Runs inside the namespace only (started by the test below): the real discovery, on the
// computer's real interface list and BSD sockets, then a download from the dash it found.
// Disabled in a normal run: the test below starts it with --gtest_also_run_disabled_tests.
TEST(NamespaceBroadcast, DISABLED_Inner) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kInnerVariable))
        << "só roda dentro do namespace de rede que o teste "
           "NamespaceBroadcast.FindsTheSimulatorAt10001 cria";
    PrivateTemp temp;
    SystemClock clock;
    const auto interfaces = BroadcastDiscovery::ipv4Interfaces();
    auto task = BroadcastDiscovery::discover(1.0, interfaces, BSDUDPExchange::runner(clock));
    const QList<DiscoveredDash> dashes = result(task);
    ASSERT_EQ(dashes.size(), 1);
    EXPECT_EQ(dashes[0].host, "10.0.0.1");
    EXPECT_EQ(dashes[0].reply.name, "Demo7");
    AiMClientConfig config(dashes[0].host, 2000, 36002, 3, 10, 30, 300, {}, std::nullopt, {});
    config.discovered = dashes[0].reply;
    AiMDashClient client(config);
    auto download = client.download(MockDashData::sessions()[2].session, {});
    EXPECT_EQ(readFile(result(download)), MockDashData::sessions()[2].xrz);
}

TEST(NamespaceBroadcast, FindsTheSimulatorAt10001) {
    if (!velmora_test::networkNamespacesAllowed()) {
        GTEST_SKIP() << "namespaces de usuário e de rede não são permitidos aqui (unshare -rn "
                        "falhou): a descoberta por difusão real não foi testada";
    }
    // The simulator runs in a namespace of its own at 10.0.0.1 (interface eth0); the client's
    // namespace reaches it through a veth pair at 10.0.0.2 (interface enx0).
    const QString script = QStringLiteral(
        "set -e\n"
        "ip link set lo up\n"
        "unshare -n sh -c 'ip link set lo up; echo $$ > \"$WORK/pid\"; "
        "  while [ ! -e \"$WORK/go\" ]; do sleep 0.05; done; "
        "  exec \"$SIM\" --permitir-rede > \"$WORK/sim.out\" 2> \"$WORK/sim.err\"' &\n"
        "while [ ! -s \"$WORK/pid\" ]; do sleep 0.05; done\n"
        "PID=$(cat \"$WORK/pid\")\n"
        "ip link add enx0 type veth peer name eth0 netns $PID\n"
        "ip addr add 10.0.0.2/24 dev enx0\n"
        "ip link set enx0 up\n"
        "nsenter -t $PID -n sh -c 'ip addr add 10.0.0.1/24 dev eth0; ip link set eth0 up'\n"
        "touch \"$WORK/go\"\n"
        "while ! grep -q pronto \"$WORK/sim.out\" 2>/dev/null; do sleep 0.05; done\n"
        "status=0\n"
        "VELMORA_TESTE_NS=1 \"$SELF\" --gtest_also_run_disabled_tests "
        "--gtest_filter=NamespaceBroadcast.DISABLED_Inner || status=$?\n"
        "kill $PID 2>/dev/null || true\n"
        "wait $PID 2>/dev/null || echo \"dash-simulado terminou com status $?\" >&2\n"
        "exit $status\n");
    QTemporaryDir work;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WORK", work.path());
    env.insert("SIM", QStringLiteral(DASH_SIMULADO));
    env.insert("SELF", QCoreApplication::applicationFilePath());
    const velmora_test::NamespaceRun run = velmora_test::runInNetworkNamespace(script, env);
    const std::string output = run.output.toStdString();
    ASSERT_TRUE(run.finished) << output;
    EXPECT_EQ(run.exitCode, 0) << output;
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << output;
    EXPECT_FALSE(run.output.contains("dash-simulado terminou com status")) << output;
    QFile simErrors(work.filePath("sim.err"));
    ASSERT_TRUE(simErrors.open(QIODevice::ReadOnly));
    expectOnlyExpectedErrors(QString::fromUtf8(simErrors.readAll()), {}, "dash-simulado");
}
