// The made-up backend of the account and administration pictures (see StagedCloud.h). One
// request per connection: the head is read up to its blank line, the body by its length, then
// the answer is sent and the connection closed.
#include "account/StagedCloud.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include "cloud/CloudSync.h"
#include "downloads/DownloadsStore.h"
#include "support/MemoryPasswordStore.h"

namespace zavora::telas {

namespace {

// Shared by the stored session and the "user" answer, so both speak of one account. It is also the
// id of the first row in the administration pictures' account list.
const QByteArray kUser = "6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10";

// The stored session signIn() puts in the password store. Its e-mail is the one profile() reports.
QByteArray session() {
    return R"({"acesso":"acesso","renovacao":"renovacao","expira":4000000000,"usuario":")" +
           kUser + R"(","email":"ana.ribeiro@kart.example"})";
}

}  // namespace

StagedCloud::StagedCloud(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    // Port 0 lets the system pick a free port, so several runs can go on side by side; base()
    // reads back the one it chose.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

StagedCloud::~StagedCloud() = default;

QString StagedCloud::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

// Runs once per arriving piece and returns early until the request is whole; what has come so far
// waits in m_buffers under its socket.
void StagedCloud::read(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    // Splitting at '\n' leaves a '\r' at the end of each line, which the trimmed() calls below
    // take off.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    qsizetype length = 0;
    for (const QByteArray& line : lines) {
        // Header names may come in any case, hence toLower(); 15 is the length of
        // "content-length:". Without that header the length stays 0 and the request is complete at
        // its blank line.
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line's own "\r\n\r\n". With the head ending at 120 and a body of 30
    // bytes, it waits for 154.
    if (buffer.size() < end + 4 + length) return;
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    const QByteArray path = request.value(1);
    // The query is cut off and the last part of the path kept: "/auth/v1/user?x=1" becomes "user".
    const QString call =
        QString::fromLatin1(path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?')))
            .section(u'/', -1);
    QByteArray status = "200 OK";
    QByteArray body = answer(request.value(0), path);
    // A refusal wins over whatever answer() found for the same call.
    if (const auto refusal =
            refusals.constFind(QString::fromLatin1(request.value(0)) + u' ' + call);
        refusal != refusals.constEnd()) {
        status = QByteArray::number(refusal->first) + " Recusado";
        // isNull(), not isEmpty(): a null array means answer() does not know the call, while an
        // empty body listed on purpose would still go out as 200.
        body = refusal->second;
    } else if (body.isNull()) {
        status = "404 Not Found";
        body = "{}";
    }
    // `buffer` refers to this very entry, so it must not be used from here on.
    m_buffers.remove(socket);
    socket->write("HTTP/1.1 " + status +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Closes after the bytes written above have been sent.
    socket->disconnectFromHost();
}

// The stage's own `answers` come first, so a picture can replace any fixed reply below, as the
// second-step one does with "user". An unknown call gives a null array, which read() turns into a
// 404.
QByteArray StagedCloud::answer(const QByteArray& method, const QByteArray& path) const {
    const QString p = QString::fromLatin1(path.left(path.indexOf('?') < 0 ? path.size()
                                                                           : path.indexOf('?')));
    const QString call = p.section(u'/', -1);
    if (answers.contains(call)) return answers.value(call);
    if (p == QLatin1String("/auth/v1/user"))
        return R"({"id":")" + kUser + R"(","factors":[]})";
    if (p == QLatin1String("/auth/v1/factors") && method == "POST") {
        // A made-up authenticator secret, for the picture only.
        return R"({"id":"0b7c6d2e-1f3a-4c5b-9d8e-7f6a5b4c3d2e","type":"totp","totp":{)"
               R"("secret":"JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP",)"
               R"("uri":"otpauth://totp/Velmora:ana.ribeiro%40kart.example?)"
               R"(secret=JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI&issuer=Velmora"}})";
    }
    if (call == QLatin1String("arquivos_conferir")) return R"({"apagar":[],"faltam":[]})";
    if (call == QLatin1String("sync_receber")) return R"({"mudancas":[],"ate":0,"mais":false})";
    if (call == QLatin1String("sync_enviar")) return "{}";
    return {};
}

void StagedCloud::signIn(DownloadsStore& store) {
    CloudSync* cloud = store.cloud();
    if (!cloud) return;
    auto secrets = std::make_shared<MemoryPasswordStore>();
    const CloudConfig config{QUrl(base()), QStringLiteral("chave")};
    // The session goes in before use() receives the password store, under the base of the same
    // configuration, so the driver can find it there.
    secrets->set(QString::fromUtf8(session()), config.base());
    cloud->use(secrets, config);
    QCoro::Task<void> loading = cloud->loadProfile();
    // The request and its reply both need the event loop, which wait() runs. After two seconds the
    // builder goes on without a profile.
    wait([cloud] { return cloud->profile().has_value(); });
}

// Tests `done` before the first turn, so a condition that already holds costs nothing; returns
// false on timeout. Any pending event may be handled meanwhile, so what the caller's lambda points
// to must outlive the call.
bool StagedCloud::wait(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray StagedCloud::profile(const QString& plan, qint64 bytes, qint64 limit,
                                const QString& role, bool secondFactor, const QString& name) {
    // The first arg() call fills %1 to %3 in the order name, role, plan, which is not the
    // parameters' order. Texts go in unescaped, so they must not hold quotes or backslashes. The
    // administration pictures replace the exact text "config":{} here, so its spelling and lack of
    // spaces matter.
    return QStringLiteral(R"({"email":"ana.ribeiro@kart.example","nome":"%1","papel":"%2",)"
                          R"("plano":"%3","registros":1284,"arquivos":212,"bytes":%4,)"
                          R"("limite_bytes":%5,"segunda_etapa":%6,"config":{}})")
        .arg(name, role, plan)
        .arg(bytes)
        .arg(limit)
        .arg(secondFactor ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

}  // namespace zavora::telas
