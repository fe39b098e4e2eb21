// TCP streams to a dash. The socket lives on the thread that connected; its signals feed the
// stream's sticky error and wake the one waiting reader through a ResumeOnce, which also takes
// the deadline timer and the stop request: the first of the three wins.
#include "dash/TcpByteStream.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTimer>

#include "dash/AiMProtocol.h"
#include "support/Cancelled.h"
#include "support/Clock.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// Opens a TCP connection and then serves it as a stream of sends and receives, each written as a
// coroutine that waits on a single-use result. During the connect a temporary guard object holds
// the signal connections; once it is gone the stream's own constructor installs the lasting ones.
// From then on data and errors both go through wakeReader, which serves the waiting receive if
// there is one and otherwise leaves bytes in the socket and the error in m_error. This type is the
// private signal that the connect ran out of time, turned into a DashError before it leaves
// connect.
struct DeadlinePassed {};

// A value without a name in Qt's enum is logged as its number.
QString stateName(QAbstractSocket::SocketState state) {
    const char* key = QMetaEnum::fromType<QAbstractSocket::SocketState>().valueToKey(state);
    return key ? QString::fromLatin1(key) : QString::number(int(state));
}

DashError failureOf(QTcpSocket& socket, QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) return DashError::connectionClosed();
    return DashError::connectionFailed(socket.errorString());
}

}  // namespace

bool TcpByteStream::isPolicyDenial(QAbstractSocket::SocketError error) {
    return error == QAbstractSocket::SocketAccessError;
}

QList<QHostAddress> TcpByteStream::wifiAddresses() {
    QList<QHostAddress> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp)) continue;
        // The kernel's wireless folder is a second test, for an interface that Qt does not report
        // as Wi-Fi.
        const bool wireless =
            iface.type() == QNetworkInterface::Wifi ||
            QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(iface.name()));
        if (!wireless) continue;
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) out << e.ip();
        }
    }
    return out;
}

TcpByteStream::TcpByteStream(Clock& clock, QTcpSocket* socket, double sendTimeout)
    : m_clock(clock), m_socket(socket), m_sendTimeout(sendTimeout) {
    // With a full buffer Qt stops reading from the system, and TCP flow control then holds the
    // sender back.
    m_socket->setReadBufferSize(readLimit);
    QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] { wakeReader(); });
    // A peer that closes raises this signal and then disconnected. failWith keeps the first error,
    // so a more exact cause is not replaced by the plain closing.
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket,
                     [this](QAbstractSocket::SocketError e) { failWith(failureOf(*m_socket, e)); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket,
                     [this] { failWith(DashError::connectionClosed()); });
}

TcpByteStream::~TcpByteStream() { close(); }

QCoro::Task<std::unique_ptr<TcpByteStream>> TcpByteStream::connect(Clock& clock, QString host,
                                                                   quint16 port, double timeout,
                                                                   double sendTimeout,
                                                                   bool wifiOnly,
                                                                   std::stop_token stop) {
    if (port == 0) throw DashError::connectionFailed(QStringLiteral("porta inválida"));
    Log::net().info(QStringLiteral("connect %1:%2 (prazo %3 s)")
                        .arg(host, QString::number(port), secondsText(timeout)));
    if (stop.stop_requested()) throw Cancelled();

    auto socket = std::make_unique<QTcpSocket>();
    auto once = ResumeOnce<bool>::make();
    bool denied = false;  // the attempt is waiting on a permission
    {
        QObject guard;  // ends every connection below when the attempt is decided
        QObject::connect(socket.get(), &QTcpSocket::stateChanged, &guard,
                         [](QAbstractSocket::SocketState s) {
                             Log::net().info(QStringLiteral("estado ") + stateName(s));
                         });
        QObject::connect(socket.get(), &QTcpSocket::connected, &guard,
                         [once] { once->resume(true); });
        QTcpSocket* raw = socket.get();
        QObject::connect(socket.get(), &QTcpSocket::errorOccurred, &guard,
                         [once, raw, &denied](QAbstractSocket::SocketError e) {
                             // A denial does not decide the attempt; it is only remembered, so
                             // that the deadline branch can choose between the two errors.
                             denied = isPolicyDenial(e);
                             if (denied) return;  // waits for the deadline, as a path would
                             once->fail(DashError::connectionFailed(raw->errorString()));
                         });
        std::unique_ptr<ClockTimer> deadline;
        if (timeout > 0) {
            // The timer starts before the connection attempt, so the whole attempt counts against
            // the timeout.
            deadline = clock.schedule(Clock::fromSeconds(timeout),
                                      [once] { once->fail(DeadlinePassed{}); });
            bool start = true;
            if (wifiOnly) {
                const auto wifi = wifiAddresses();
                if (wifi.isEmpty()) {
                    start = false;  // no Wi-Fi path: nothing to try until the deadline
                } else {
                    socket->bind(wifi.first());
                }
            }
            if (start) socket->connectToHost(host, port);
        } else {
            once->fail(DeadlinePassed{});
        }
        // If a stop was requested since the check above, the constructor runs the callback at
        // once, so the request is not missed.
        std::stop_callback onStop(stop, [once] { once->fail(Cancelled()); });
        try {
            co_await once->wait();
        } catch (const DeadlinePassed&) {
            socket->abort();
            if (denied) {
                Log::net().error(
                    QStringLiteral("connect em .waiting até o prazo: Rede Local negada/pendente"));
                throw DashError::localNetworkDenied();
            }
            throw DashError::connectionFailed(QStringLiteral("MyChron não alcançável em ") + host);
        } catch (...) {
            // Reached on a cancel or a refused connection; the error goes on unchanged.
            socket->abort();
            throw;
        }
    }
    // The stream takes ownership of the socket here. The guard's block has ended, so none of the
    // connect handlers can fire beside the stream's own.
    co_return std::unique_ptr<TcpByteStream>(
        new TcpByteStream(clock, socket.release(), sendTimeout));
}

void TcpByteStream::failWith(DashError error) {
    if (!m_error) m_error = std::move(error);
    wakeReader();
}

QByteArray TcpByteStream::take(qint64 maxLength) {
    // A maxLength of 0 or less counts as 1. With 300 bytes waiting, a request for 500 gives 300
    // and a request for 0 gives 1.
    const qint64 n =
        std::min({std::max<qint64>(maxLength, 1), m_socket->bytesAvailable(), readLimit});
    return m_socket->read(n);
}

void TcpByteStream::wakeReader() {
    if (!m_reader) return;
    // Data goes before the error: bytes that arrived ahead of a closing are still delivered, and
    // the error waits for a later receive.
    if (m_socket->bytesAvailable() > 0) {
        // The slot is emptied before the resume, so that a reader calling receive again finds it
        // free.
        auto reader = std::exchange(m_reader, nullptr);
        reader->resume(take(m_readerMax));
    } else if (m_error) {
        auto reader = std::exchange(m_reader, nullptr);
        reader->fail(*m_error);
    }
}

QCoro::Task<QByteArray> TcpByteStream::receive(qint64 maxLength, double timeout,
                                               std::stop_token stop) {
    // There is one slot for a waiting reader; a second one would overwrite it and leave the first
    // without a wake-up.
    if (m_reader) {
        throw DashError::protocolError(QStringLiteral("leitura simultânea no mesmo stream"));
    }
    if (m_closed) throw DashError::connectionClosed();
    // Buffered bytes come before the stored error and the stop request, so both take effect only
    // once the buffer is empty.
    if (m_socket->bytesAvailable() > 0) co_return take(maxLength);
    if (m_error) throw *m_error;
    if (stop.stop_requested()) throw Cancelled();

    auto once = ResumeOnce<QByteArray>::make();
    m_reader = once;
    m_readerMax = maxLength;
    auto timer = m_clock.schedule(Clock::fromSeconds(timeout), [this, once] {
        // The slot is cleared before the failure is given, so bytes that arrive afterwards stay in
        // the socket for the next receive. The comparison protects a newer reader that may already
        // hold the slot.
        if (m_reader == once) m_reader.reset();
        once->fail(DashError::timeout());
    });
    std::stop_callback onStop(stop, [once] { once->fail(Cancelled()); });
    try {
        QByteArray bytes = co_await once->wait();
        co_return bytes;
    } catch (...) {
        // Clears the slot after a cancel, whose callback touches only the result and not m_reader.
        // After a timeout or a socket error it is already empty.
        if (m_reader == once) m_reader.reset();
        throw;
    }
}

QCoro::Task<void> TcpByteStream::send(QByteArray bytes, std::stop_token stop) {
    if (m_closed) throw DashError::connectionClosed();
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        // The stored error tells why the connection ended, which says more than a plain closing.
        throw m_error ? *m_error : DashError::connectionClosed();
    }
    if (m_socket->write(bytes) != bytes.size()) {
        throw DashError::connectionFailed(m_socket->errorString());
    }
    // Flush hands over what the kernel takes right now, so a small send usually ends on the next
    // line without waiting.
    m_socket->flush();
    if (m_socket->bytesToWrite() == 0) co_return;

    // The kernel's send buffer is full: wait until Qt has handed everything over.
    auto once = ResumeOnce<bool>::make();
    // Its destruction removes both connections below when the send ends, so no handler of this
    // send outlives it.
    QObject guard;
    QObject::connect(m_socket, &QTcpSocket::bytesWritten, &guard, [this, once](qint64) {
        // The signal comes for each part written. If 100,000 bytes leave as 60,000 and 40,000,
        // only the second resumes the send.
        if (m_socket->bytesToWrite() == 0) once->resume(true);
    });
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, &guard,
                     [this, once](QAbstractSocket::SocketError e) {
                         once->fail(DashError::connectionFailed(m_socket->errorString()));
                     });
    auto timer = m_clock.schedule(Clock::fromSeconds(m_sendTimeout),
                                  [once] { once->fail(DashError::timeout()); });
    std::stop_callback onStop(stop, [once] { once->fail(Cancelled()); });
    try {
        co_await once->wait();
    } catch (...) {
        // A send that runs out of time or is cancelled leaves the connection unusable.
        m_socket->abort();
        throw;
    }
}

void TcpByteStream::close() {
    // A second call does nothing, so the destructor may close a stream its owner has already
    // closed.
    if (m_closed) return;
    m_closed = true;
    Log::net().info(QStringLiteral("close"));
    // A receive still waiting must be ended here, as no socket signal will reach the stream after
    // the disconnect below.
    if (m_reader) std::exchange(m_reader, nullptr)->fail(DashError::connectionClosed());
    QTcpSocket* socket = m_socket;
    socket->disconnect();  // no more calls into this stream
    socket->disconnectFromHost();
    // With nothing left to send the socket may be unconnected already; the disconnected signal has
    // then passed and could not trigger the deletion.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Let the goodbye reach the peer, but never wait for a silent one.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context, so if it is deleted earlier the timer's call is dropped
    // with it.
    QTimer::singleShot(2000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

}  // namespace zavora
