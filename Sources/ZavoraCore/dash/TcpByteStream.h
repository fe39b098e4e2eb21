// The TCP connection to a dash, over QTcpSocket on the calling thread's event loop. Every wait has
// a deadline on the injected clock: the connect (the whole attempt), each send (the bytes handed
// to the kernel) and each receive. The socket's read buffer is bounded at 131,072 bytes, so a
// dash that floods the link cannot make the program hold more than that beyond what the reader
// takes; `receive` serves one reader at a time and hands out at most maxLength of what is there.
//
// The first failure the socket reports is kept for good: once the buffered bytes are used up,
// every receive fails with it (`connectionClosed` when the peer ended the stream). A receive that
// times out leaves the connection open; bytes that come later go to the next receive.
//
// Local-network denial: where a firewall refuses the connection with EPERM/EACCES (Qt's access
// error), the attempt is taken as waiting for a permission; if it is still so at the deadline the
// result is `localNetworkDenied`. A connection refused or unreachable for any other reason is
// `connectionFailed` with the system's text; a deadline without a denial is
// "MyChron não alcançável em <host>".
//
// Wi-Fi only: the connection is bound to the IPv4 address of a wireless interface (one that has
// /sys/class/net/<name>/wireless). Without one the attempt waits for its deadline and fails as
// unreachable, as a connection with no usable path does.
#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "dash/ByteStream.h"
#include "dash/ResumeOnce.h"
#include "devices/DashError.h"

class QTcpSocket;

namespace zavora {

class Clock;

class TcpByteStream final : public ByteStream {
public:
    // Largest read from the socket, and the socket's read-buffer bound.
    static constexpr qint64 readLimit = 131072;

    // Connects within `timeout` seconds (0 or less: fails at once as unreachable).
    static QCoro::Task<std::unique_ptr<TcpByteStream>> connect(Clock& clock, QString host,
                                                               quint16 port, double timeout,
                                                               double sendTimeout, bool wifiOnly,
                                                               std::stop_token stop = {});
    ~TcpByteStream() override;

    QCoro::Task<void> send(QByteArray bytes, std::stop_token stop = {}) override;
    QCoro::Task<QByteArray> receive(qint64 maxLength, double timeout,
                                    std::stop_token stop = {}) override;
    void close() override;

    // True for the socket errors that mean "not permitted" (EPERM, EACCES).
    static bool isPolicyDenial(QAbstractSocket::SocketError error);
    // IPv4 addresses of the wireless interfaces that are up.
    static QList<QHostAddress> wifiAddresses();

private:
    TcpByteStream(Clock& clock, QTcpSocket* socket, double sendTimeout);
    void failWith(DashError error);
    void wakeReader();
    QByteArray take(qint64 maxLength);

    Clock& m_clock;
    QTcpSocket* m_socket;  // owned; handed to the event loop for deletion on close
    double m_sendTimeout;
    std::optional<DashError> m_error;
    std::shared_ptr<ResumeOnce<QByteArray>> m_reader;
    qint64 m_readerMax = 1;
    bool m_closed = false;
};

}  // namespace zavora
