// A scripted HTTP peer on 127.0.0.1 for what the stand-in cannot do: redirects, stalls, garbage,
// dropped connections, pages that never end. Each request (method, path with query, headers,
// body) goes to the script, whose answer says what to do: reply with a status, headers and body,
// send raw bytes and close, close without a word, or hold the request (`stall`) until the test
// answers it with `answer(index, …)`, if ever. Every connection is closed after one answer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace cloudtest {

struct PeerRequest {
    QString method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;  // in arrival order, names as sent
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

struct PeerAnswer {
    enum class Kind { reply, raw, drop, stall };
    Kind kind = Kind::reply;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static PeerAnswer json(int status, const QByteArray& body) {
        return {Kind::reply, status, {{"Content-Type", "application/json"}}, body};
    }
    static PeerAnswer redirect(const QByteArray& location) {
        return {Kind::reply, 302, {{"Location", location}}, {}};
    }
    static PeerAnswer raw(const QByteArray& bytes) { return {Kind::raw, 0, {}, bytes}; }
    static PeerAnswer drop() { return {Kind::drop, 0, {}, {}}; }
    static PeerAnswer stall() { return {Kind::stall, 0, {}, {}}; }
};

class ScriptedPeer : public QObject {
public:
    using Script = std::function<PeerAnswer(const PeerRequest&)>;

    explicit ScriptedPeer(Script script);
    ~ScriptedPeer() override;

    int port() const;
    // Answers a held request (by its index in `requests`); false when its connection is gone.
    bool answer(int index, const PeerAnswer& answer);
    QString base() const;  // "http://127.0.0.1:port"
    QList<PeerRequest> requests;
    // Connections accepted (a stalled one stays open until the client gives up).
    int connections = 0;

private:
    void accept();
    void read(QTcpSocket* socket);
    void send(QTcpSocket* socket, const PeerAnswer& answer);

    Script m_script;
    QTcpServer* m_server;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_sockets;  // by request index
};

// A loopback port nothing listens on (bound for a moment, then released).
int closedPort();

}  // namespace cloudtest
