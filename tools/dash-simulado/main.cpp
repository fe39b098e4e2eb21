// dash-simulado: a simulated AiM dash on sockets, for people and scripts. It answers the STCP
// protocol on a TCP port and the discovery probe on a UDP port, serving the four demo sessions or
// the .xrz/.xrk files of a folder, with the firmware deviations the real client must accept
// switched on by flags. It listens on 127.0.0.1 only, unless --permitir-rede is given, and prints
// one line "pronto tcp=N udp=M" on standard output once it listens. It stops on SIGINT or SIGTERM.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "dash/MockDashServer.h"
#include "pasta.h"

using namespace zavora;

namespace {

// The default ports 2000 and 36002 and the option names are repeated here by hand, so a change to
// the defaults or to the option loop in main needs the same change in this text.
const char* const kUsage =
    "uso: dash-simulado [opções]\n"
    "\n"
    "Simula um dash MyChron (AiM) na rede: responde ao protocolo STCP por TCP e à sonda de\n"
    "descoberta por UDP. Escuta só em 127.0.0.1, a menos que --permitir-rede seja dado.\n"
    "Quando está escutando, escreve uma linha \"pronto tcp=N udp=M\" na saída padrão.\n"
    "\n"
    "opções:\n"
    "  --porta-tcp N          porta TCP (padrão 2000; 0 = uma porta livre)\n"
    "  --porta-udp N          porta UDP da descoberta (padrão 36002; 0 = uma porta livre)\n"
    "  --pasta DIR            serve os arquivos .xrz e .xrk de DIR (padrão: as quatro sessões\n"
    "                         de demonstração)\n"
    "  --permitir-rede        escuta em todas as interfaces, não só em 127.0.0.1\n"
    "  --eco-hello            devolve o hello do cliente antes da resposta\n"
    "  --lista-crua           envia a lista sem tamanho e sem offset\n"
    "  --leitura-muda         não responde ao pedido de arquivo (o cliente esgota o prazo)\n"
    "  --cabecalho-unico      envia um só cabeçalho de transferência, com o tamanho\n"
    "  --cabecalho-unico-sem-total  envia um só cabeçalho, sem o tamanho\n"
    "  --segundo-cabecalho-tardio   envia o cabeçalho com o tamanho depois do ACK 0\n"
    "  --cabecalhos-sem-total envia os dois cabeçalhos sem o tamanho\n"
    "  --cabecalhos-sem-eco   cabeçalhos sem o eco do comando\n"
    "  --detalhes             registra cada quadro do protocolo\n"
    "  -h, --ajuda            mostra esta ajuda\n";

// Global because a signal handler receives nothing but the signal number. Index 1 is the end the
// handler writes, index 0 the end the event loop watches; both stay -1 until main makes the pair.
int gSignalPipe[2] = {-1, -1};

// A handler may interrupt the program at any instruction, so it may call only async-signal-safe
// functions. write is one and QCoreApplication::quit is not, hence the byte that carries the
// request into the event loop.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// Accepts decimal text from 0 to 65535: "0" passes and asks for a free port, while "65536", "-1",
// "abc" and empty text give nullopt. The range check must precede the cast, which would turn 65536
// into 0.
std::optional<quint16> portOf(const QString& text) {
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    if (!ok || v > 65535) return std::nullopt;
    return static_cast<quint16>(v);
}

int fail(const QString& message) {
    std::fprintf(stderr, "dash-simulado: %s\n", message.toLocal8Bit().constData());
    std::fprintf(stderr, "use --ajuda para ver as opções\n");
    return 2;
}

// The task carries no value, so the outcome goes out through status: 0 when listening, 1 when
// start throws. server and status are references and must outlive the coroutine; where is copied
// into it.
QCoro::Task<void> listen(MockDashServer& server, MockDashServer::Listen where, int& status) {
    try {
        co_await server.start(2, where);
        // The ports come from the server, not from where, which still holds 0 when a free port was
        // asked for.
        std::printf("pronto tcp=%u udp=%u\n", unsigned(server.tcpPort()),
                    unsigned(server.udpPort()));
        // Standard output is normally block-buffered when it goes to a pipe, so without the flush
        // a script waiting for this line would not see it while the server runs.
        std::fflush(stdout);
        status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dash-simulado: não foi possível escutar: %s\n", e.what());
        status = 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.zavora.*.debug=false"));

    MockDashServer::Listen where;
    where.tcpPort = 2000;
    where.udpPort = 36002;
    QString folder;
    bool network = false;
    bool verbose = false;
    MockDashQuirks quirks;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option. With "--porta-tcp 0 --detalhes", i goes from 0 to 1 here and the loop continues
        // at 2.
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "-h" || a == "--ajuda") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--porta-tcp" || a == "--porta-udp") {
            const auto v = value();
            const auto port = v ? portOf(*v) : std::nullopt;
            // A missing value and an invalid one both end here, as both leave port empty.
            if (!port) return fail(QStringLiteral("%1 espera um número de 0 a 65535").arg(a));
            (a == "--porta-tcp" ? where.tcpPort : where.udpPort) = *port;
        } else if (a == "--pasta") {
            const auto v = value();
            if (!v) return fail(QStringLiteral("--pasta espera uma pasta"));
            folder = *v;
        } else if (a == "--permitir-rede") {
            network = true;
        } else if (a == "--detalhes") {
            verbose = true;
        } else if (a == "--eco-hello") {
            // Each deviation sets its own field, so several can be given together and in whatever
            // order.
            quirks.helloEchoFrame = true;
        } else if (a == "--lista-crua") {
            quirks.listRawCSV = true;
        } else if (a == "--leitura-muda") {
            quirks.readSilent = true;
        } else if (a == "--cabecalho-unico") {
            quirks.readSingleHeader = true;
        } else if (a == "--cabecalho-unico-sem-total") {
            quirks.readSingleHeaderNoTotal = true;
        } else if (a == "--segundo-cabecalho-tardio") {
            quirks.readSecondHeaderAfterAck = true;
        } else if (a == "--cabecalhos-sem-total") {
            quirks.readHeadersNoTotal = true;
        } else if (a == "--cabecalhos-sem-eco") {
            quirks.headersWithoutEcho = true;
        } else {
            return fail(QStringLiteral("opção desconhecida: ") + a);
        }
    }
    // Replaces the filter rules set at the start, and waits for the end of the loop so that the
    // option's position does not matter.
    if (verbose) QLoggingCategory::setFilterRules(QStringLiteral("com.zavora.*=true"));
    where.address =
        network ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::LocalHost);

    QList<MockSessionSpec> sessions = MockDashData::sessions();
    if (!folder.isEmpty()) {
        if (!QFileInfo(folder).isDir())
            return fail(QStringLiteral("pasta não encontrada: ") + folder);
        const dash_simulado::Pasta pasta = dash_simulado::load(folder);
        for (const QString& w : pasta.warnings) {
            std::fprintf(stderr, "dash-simulado: %s\n", w.toLocal8Bit().constData());
        }
        // A folder without sessions is only a warning: the server still starts, with an empty list
        // instead of the demo sessions.
        if (pasta.sessions.isEmpty()) {
            std::fprintf(stderr, "dash-simulado: nenhuma sessão em %s\n",
                         folder.toLocal8Bit().constData());
        }
        sessions = pasta.sessions;
    }

    // The pair must exist before the handlers are installed, or an early signal would write to
    // descriptor -1 and be lost.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        return fail(QStringLiteral("socketpair falhou"));
    }
    // A signal that arrives before app.exec() is not lost: its byte waits in the socket and the
    // notifier fires once the loop runs.
    QSocketNotifier stopper(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopper, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    auto engine =
        std::make_shared<MockDashEngine>(sessions, MockDashData::discoveryReply(), quirks);
    MockDashServer server(engine);
    // Starts as failure, so only a listen that has reached its end by the check below lets the
    // program go on to the event loop.
    int status = 1;
    auto started = listen(server, where, status);
    if (status != 0) return status;
    const int code = app.exec();
    server.stop();
    return code;
}
