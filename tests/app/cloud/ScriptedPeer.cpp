// Parsing just enough HTTP/1.1: a head up to the blank line, then Content-Length bytes.
#include "ScriptedPeer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace cloudtest {

// Lookup ignores case, and the first match in arrival order wins when a name is repeated. An
// absent header and one sent empty both come back as an empty array.
QByteArray PeerRequest::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

ScriptedPeer::ScriptedPeer(Script script)
    : m_script(std::move(script)), m_server(new QTcpServer(this)) {
    // Port 0 lets the system pick a free port. Listening starts here, so port() and base() can be
    // used as soon as the constructor returns.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedPeer::accept);
}

ScriptedPeer::~ScriptedPeer() = default;

int ScriptedPeer::port() const { return m_server->serverPort(); }

QString ScriptedPeer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void ScriptedPeer::accept() {
    // One newConnection signal may stand for several waiting clients, hence the loop until the
    // queue gives null.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // The buffer is keyed by the socket's address, so the entry must go before the socket is
        // deleted: a later socket could get the same address and inherit old bytes.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedPeer::read(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // A head may arrive in pieces. Nothing is parsed until the blank line is in, and the next
    // readyRead starts again from the whole buffer.
    if (end < 0) return;
    PeerRequest request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = QString::fromLatin1(first.value(0));
    request.path = QString::fromLatin1(first.value(1));
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips a line with no colon (-1) and one with an empty name (0).
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With the head ending at 50 and a length of 10, the
    // request is complete at 64 bytes; without Content-Length it is complete at the blank line.
    if (buffer.size() < end + 4 + length) return;
    request.body = buffer.mid(end + 4, length);
    buffer.clear();
    // Both lists grow together and before the script runs, so an index in `requests` finds its
    // socket in answer().
    requests.append(request);
    m_sockets.append(socket);
    // `buffer` must not be used after this call: a drop aborts the socket, which emits
    // disconnected at once and removes the map entry it refers to.
    send(socket, m_script(request));
}

bool ScriptedPeer::answer(int index, const PeerAnswer& a) {
    // An index out of range gives a null pointer, and so does a socket already deleted, because
    // QPointer clears itself.
    QTcpSocket* socket = m_sockets.value(index);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return false;
    send(socket, a);
    return true;
}

void ScriptedPeer::send(QTcpSocket* socket, const PeerAnswer& answer) {
    switch (answer.kind) {
        case PeerAnswer::Kind::stall:
            return;
        case PeerAnswer::Kind::drop:
            socket->abort();
            return;
        case PeerAnswer::Kind::raw:
            socket->write(answer.body);
            // Closes after the pending bytes are written, unlike abort() above, which discards
            // them.
            socket->disconnectFromHost();
            return;
        case PeerAnswer::Kind::reply: {
            QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
            for (const auto& [n, v] : answer.headers) out += n + ": " + v + "\r\n";
            out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n" + answer.body;
            socket->write(out);
            socket->disconnectFromHost();
            return;
        }
    }
}

int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since a server that is not listening reports port 0.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace cloudtest
