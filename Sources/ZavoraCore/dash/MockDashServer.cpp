// The simulated dash's listeners, on a thread of their own. The caller's thread talks to that
// thread only through blocking queued calls (start, stop), which return once the work is done.
#include "dash/MockDashServer.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include "devices/DashError.h"

namespace zavora {

// Puts the engine behind real sockets: a TCP listener feeds each client's bytes to it and writes
// back the reply segments, and a UDP socket answers discovery probes. The server object creates
// the worker, moves it to its own thread and reaches it from then on by posted calls, so the
// sockets and their list are touched on that thread alone and need no lock. Each accepted socket
// is paired with one engine connection that its signal handlers keep alive. The thread must be
// running before `start` or `stop` can do anything, and the destructor closes the sockets before
// it ends the thread.
class MockDashServer::Host : public QObject {
public:
    explicit Host(std::shared_ptr<MockDashEngine> engine) : m_engine(std::move(engine)) {}

    // Runs on the server thread. Empty on success, else the failure text.
    QString listen(Listen where, quint16& tcp, quint16& udp) {
        // Created here and not in the constructor, so the socket is born on the server thread, the
        // thread its parent lives on.
        m_tcp = new QTcpServer(this);
        QObject::connect(m_tcp, &QTcpServer::newConnection, this, [this] { acceptAll(); });
        if (!m_tcp->listen(where.address, where.tcpPort)) {
            // The text is copied out first because close() nulls the pointer. The UDP branch below
            // does the same, and there close() also shuts the TCP listener that is already open.
            const QString text = m_tcp->errorString();
            close();
            return text;
        }
        m_udp = new QUdpSocket(this);
        if (!m_udp->bind(where.address, where.udpPort)) {
            const QString text = m_udp->errorString();
            close();
            return text;
        }
        QObject::connect(m_udp, &QUdpSocket::readyRead, this, [this] { answerProbes(); });
        // Read back from the sockets: a requested port 0 becomes the number the system picked.
        tcp = m_tcp->serverPort();
        udp = m_udp->localPort();
        return {};
    }

    void close() {
        if (m_tcp) {
            // Signals are cut before closing so that no handler runs during teardown. Nulling the
            // pointer makes a second close() do nothing, as when the destructor follows an
            // explicit stop.
            m_tcp->disconnect();
            m_tcp->close();
            m_tcp->deleteLater();
            m_tcp = nullptr;
        }
        if (m_udp) {
            m_udp->disconnect();
            m_udp->close();
            m_udp->deleteLater();
            m_udp = nullptr;
        }
        for (QTcpSocket* s : std::exchange(m_sockets, {})) {
            s->disconnect();
            s->abort();
            s->deleteLater();
        }
    }

private:
    void acceptAll() {
        // One newConnection signal can stand for several waiting clients, so the queue is drained.
        while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
            // Qt makes an accepted socket a child of its listener; the new parent keeps it from
            // being deleted along with m_tcp.
            socket->setParent(this);
            m_sockets << socket;
            auto connection = m_engine->openConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket, connection] { serve(socket, *connection); });
            const auto end = [this, socket, connection] {
                // A client that hangs up can raise both errorOccurred and disconnected. Only the
                // first finds the socket in the list, so the engine connection is closed once.
                if (!m_sockets.removeOne(socket)) return;
                m_engine->closeConnection(connection);
                socket->disconnect();
                socket->deleteLater();
            };
            QObject::connect(socket, &QTcpSocket::disconnected, socket, end);
            QObject::connect(socket, &QTcpSocket::errorOccurred, socket, end);
        }
    }

    void serve(QTcpSocket* socket, MockDashEngine::Connection& connection) {
        while (socket->bytesAvailable() > 0) {
            const QByteArray bytes = socket->read(65536);
            for (const QByteArray& segment : m_engine->handleSegments(bytes, connection)) {
                socket->write(segment);
                // Pushes this segment out before the next is written, so Qt's write buffer does
                // not join them.
                socket->flush();
            }
        }
    }

    void answerProbes() {
        while (m_udp && m_udp->hasPendingDatagrams()) {
            const QNetworkDatagram d = m_udp->receiveDatagram(2048);
            if (d.data() == AiMProtocol::discoveryProbe()) {
                m_udp->writeDatagram(m_engine->discoveryReplyBytes(), d.senderAddress(),
                                     quint16(d.senderPort()));
            }
        }
    }

    std::shared_ptr<MockDashEngine> m_engine;
    QTcpServer* m_tcp = nullptr;
    QUdpSocket* m_udp = nullptr;
    QList<QTcpSocket*> m_sockets;
};

MockDashServer::MockDashServer(std::shared_ptr<MockDashEngine> engine)
    : m_engine(std::move(engine)), m_thread(std::make_unique<QThread>()) {
    m_thread->setObjectName(QStringLiteral("zavora.mockserver"));
    m_host = new Host(m_engine);
    // An object can change threads only while it has no parent, so the host has none; the finished
    // signal deletes it instead.
    m_host->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_host, &QObject::deleteLater);
    m_thread->start();
}

MockDashServer::~MockDashServer() {
    stop();
    // stop() needs the thread's event loop, so it goes before quit(); wait() then keeps the
    // QThread from being destroyed while still running.
    m_thread->quit();
    m_thread->wait();
}

QCoro::Task<void> MockDashServer::start(double timeout) { return start(timeout, Listen{}); }

QCoro::Task<void> MockDashServer::start(double, Listen where) {
    QString failure;
    quint16 tcp = 0, udp = 0;
    // The lambda may hold references to locals because the call returns only after it has run.
    // Calling this from the server thread itself would deadlock.
    QMetaObject::invokeMethod(
        m_host, [&] { failure = m_host->listen(where, tcp, udp); }, Qt::BlockingQueuedConnection);
    // Thrown before the ports are stored, so a failed start leaves the earlier port values in
    // place.
    if (!failure.isEmpty()) throw DashError::connectionFailed(failure);
    m_tcpPort = tcp;
    m_udpPort = udp;
    co_return;
}

void MockDashServer::stop() {
    // With no event loop to run the lambda, the blocking call would never return.
    if (!m_thread->isRunning()) return;
    QMetaObject::invokeMethod(
        m_host, [this] { m_host->close(); }, Qt::BlockingQueuedConnection);
}

AiMClientConfig MockDashServer::clientConfig(double readTimeout) const {
    // The ports are those of the last successful start, and 0 before one.
    return AiMClientConfig(QStringLiteral("127.0.0.1"), m_tcpPort, m_udpPort, 2, readTimeout, 30,
                           300, {0.05}, std::nullopt, {});
}

}  // namespace zavora
