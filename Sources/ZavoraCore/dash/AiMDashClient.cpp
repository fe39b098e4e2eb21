// The AiM client: connection scopes under the gate, retries, and the download into an exclusive
// temporary file.
#include "dash/AiMDashClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dash/AiMProtocol.h"
#include "dash/DeviceDiscovery.h"
#include "dash/SessionListParser.h"
#include "dash/TcpByteStream.h"
#include "devices/DashError.h"
#include "devices/TempDownloads.h"
#include "support/Cancelled.h"
#include "support/ZVLogger.h"

namespace zavora {

// `discovered`, `notFoundIfUnreachable` and `wifiOnly` are not parameters: they keep the header's
// defaults until the caller sets them, which has to happen before the configuration is handed to a
// client, since the client stores its own.
AiMClientConfig::AiMClientConfig(QString host, quint16 tcpPort, quint16 udpPort,
                                 double connectTimeout, double readTimeout, double listTimeout,
                                 double transferTimeout, QList<double> retryDelays,
                                 std::optional<DeviceModel> modelHint, STCPChannel::Trace trace)
    : host(std::move(host)),
      tcpPort(tcpPort),
      udpPort(udpPort),
      connectTimeout(connectTimeout),
      readTimeout(readTimeout),
      listTimeout(listTimeout),
      transferTimeout(transferTimeout),
      retryDelays(std::move(retryDelays)),
      modelHint(modelHint),
      trace(std::move(trace)) {}

namespace {

QCoro::Task<std::unique_ptr<ByteStream>> connectTcp(Clock& clock, QString host, quint16 port,
                                                    double timeout, bool wifiOnly,
                                                    std::stop_token stop) {
    std::unique_ptr<TcpByteStream> stream =
        co_await TcpByteStream::connect(clock, host, port, timeout, 10, wifiOnly, stop);
    co_return std::unique_ptr<ByteStream>(std::move(stream));
}

// A download's temporary file: created exclusively, private to the user, deleted unless kept.
class PartFile {
public:
    // O_EXCL makes the open fail when the path already exists, so a file that was there is never
    // overwritten. A throw from here also skips the destructor, so that file is not unlinked
    // either.
    explicit PartFile(QString path) : m_path(std::move(path)) {
        const QByteArray native = QFile::encodeName(m_path);
        m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            throw DashError::connectionFailed(QStringLiteral("não foi possível criar ") + m_path);
        }
    }
    // A copy would close the same descriptor and delete the same path a second time.
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        closeFile();
        if (!m_kept) ::unlink(QFile::encodeName(m_path).constData());
    }

    // ::write may take fewer bytes than asked, so the loop goes on from where it stopped: of 1000
    // bytes with 600 taken, `p` moves by 600 and 400 are left. An interrupted call is repeated; an
    // empty array writes nothing. The failure is a plain runtime_error, which `retryAfter` treats
    // as worth another attempt.
    void write(const QByteArray& bytes) {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                throw std::runtime_error(
                    QStringLiteral("falha ao gravar %1: %2")
                        .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)))
                        .toStdString());
            }
            p += n;
            left -= n;
        }
    }
    // Closes explicitly because a delayed write error may only show up at close, and the
    // destructor ignores that result. `m_fd` becomes -1 before the check, so the destructor cannot
    // close the number again after a failure. Call it once, after the last write.
    void finish() {
        if (::close(std::exchange(m_fd, -1)) != 0) {
            throw std::runtime_error(
                QStringLiteral("falha ao gravar %1").arg(m_path).toStdString());
        }
    }
    // From here the caller owns the file, so this comes last, once nothing can fail any more.
    QString keep() {
        m_kept = true;
        return m_path;
    }

private:
    void closeFile() {
        if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    }
    QString m_path;
    int m_fd = -1;
    bool m_kept = false;
};

// An exception_ptr can only be inspected by throwing it again. The text is read as UTF-8, which
// matches the toStdString used for the messages above.
QString errorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("erro desconhecido");
    }
}

}  // namespace

// Both functions hold a bare pointer to the clock, so it must outlive the transport and every copy
// of it.
DashTransport DashTransport::network(Clock& clock, bool wifiOnly) {
    DashTransport t;
    Clock* c = &clock;
    // The lambda is not a coroutine itself: it passes its captures on as arguments, so the running
    // coroutine does not depend on the lambda staying alive.
    t.connect = [c, wifiOnly](QString host, quint16 port, double timeout, std::stop_token stop) {
        return connectTcp(*c, std::move(host), port, timeout, wifiOnly, std::move(stop));
    };
    t.probeUDP = [c](QString host, quint16 port, double timeout) {
        return DeviceDiscovery::probeRaw(std::move(host), port, timeout, *c);
    };
    return t;
}

QString TempFiles::makePartURL(const QString& name) {
    return TempDownloads::makePath(name, QStringLiteral(".part"));
}

struct AiMDashClient::Connection {
    GateHold hold;  // given back after the stream is closed (members go in reverse order)
    std::unique_ptr<ByteStream> stream;
    // `stream` is still null when connecting failed after the gate was taken; then only the hold
    // is given back.
    ~Connection() {
        if (stream) stream->close();
    }
};

AiMDashClient::AiMDashClient(AiMClientConfig config, DashTransport transport, Clock& clock)
    : m_config(std::move(config)), m_transport(std::move(transport)), m_clock(clock) {}

// `config` is copied rather than moved into the first argument because the second one reads
// `config.wifiOnly`, and the order in which arguments are evaluated is not fixed.
AiMDashClient::AiMDashClient(AiMClientConfig config, Clock& clock)
    : AiMDashClient(config, DashTransport::network(clock, config.wifiOnly), clock) {}

AiMDashClient::~AiMDashClient() = default;

// Takes the gate first and connects second, so a waiting caller has no socket open. The hold
// already sits in the Connection, so a failed connect frees the gate as the exception leaves.
QCoro::Task<std::unique_ptr<AiMDashClient::Connection>> AiMDashClient::open(std::stop_token stop) {
    auto c = std::make_unique<Connection>();
    c->hold = co_await m_gate.acquire(stop);
    if (!c->hold) throw Cancelled();
    try {
        c->stream = co_await m_transport.connect(m_config.host, m_config.tcpPort,
                                                 m_config.connectTimeout, stop);
    } catch (const DashError& e) {
        const bool unreachable =
            e.kind() == DashError::Kind::connectionFailed || e.kind() == DashError::Kind::timeout;
        if (m_config.notFoundIfUnreachable && unreachable) throw DashError::notFound();
        throw;
    }
    co_return c;
}

// Decides by type: a DashError that is not retryable and a Cancelled go straight back to the
// caller, while any other exception counts as transient. `attempt` counts from 0 and indexes the
// pauses: with delays {1, 2}, attempts 0 and 1 wait 1 s and 2 s, and a failure of attempt 2 is
// rethrown, so three tries in all. An empty list means a single try.
QCoro::Task<bool> AiMDashClient::retryAfter(std::exception_ptr failure, int attempt,
                                            std::stop_token stop) {
    try {
        std::rethrow_exception(failure);
    } catch (const DashError& e) {
        if (!e.isRetryable()) throw;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
    // With a stop already requested the caller gets the original failure; only a stop during the
    // pause below becomes Cancelled.
    if (stop.stop_requested()) std::rethrow_exception(failure);
    const QString text = errorText(failure);
    const int count = static_cast<int>(m_config.retryDelays.size());
    if (attempt >= count) {
        Log::download().error(QStringLiteral("sem mais tentativas: ") + text);
        std::rethrow_exception(failure);
    }
    const double delay = std::max(0.0, m_config.retryDelays[attempt]);
    Log::download().info(QStringLiteral("retry %1/%2 em %3 s após: %4")
                             .arg(attempt + 1)
                             .arg(count)
                             .arg(secondsText(delay), text));
    const bool slept = co_await m_clock.sleep(Clock::fromSeconds(delay), stop);
    if (!slept) throw Cancelled();
    co_return true;
}

// Combines two sources: the discovery reply (known or probed) gives name, serial and firmware, and
// a TCP hello gives the protocol version. One of them is enough, and there are no retries here.
QCoro::Task<DeviceInfo> AiMDashClient::deviceInfo(std::stop_token stop) {
    std::optional<DiscoveryReply> reply = m_config.discovered;
    if (!reply) {
        const std::optional<QByteArray> bytes =
            co_await m_transport.probeUDP(m_config.host, m_config.udpPort, 1.5);
        if (bytes) reply = DiscoveryReply::parse(*bytes);
    }
    DeviceInfo info;
    info.host = m_config.host;
    info.model = m_config.modelHint.value_or(DeviceModel::unknown);
    if (reply) {
        info.name = reply->name;
        info.serial = reply->serial;
        info.firmware = reply->firmware;
        info.wifiConfigName = reply->wifiConfigName;
        if (!m_config.modelHint) info.model = reply->model();
        // Covers a hint that is itself `unknown`: the reply's model then replaces it. Any other
        // hint wins over the reply.
        if (info.model == DeviceModel::unknown) info.model = reply->model();
    }
    std::exception_ptr failure;
    try {
        std::unique_ptr<Connection> c = co_await open(stop);
        STCPChannel channel(*c->stream, m_clock, m_config.readTimeout, m_config.trace, stop);
        info.stcpVersion = co_await channel.hello();
    } catch (...) {
        failure = std::current_exception();
    }
    // With a reply in hand a failed hello is dropped and the result merely lacks the version;
    // without one there is nothing to report, so the failure goes out.
    if (failure && !reply) std::rethrow_exception(failure);
    co_return info;
}

// One deadline covers hello and list together. It stays set on the channel afterwards, so a caller
// that goes on using the channel must set its own.
QCoro::Task<QList<DashSession>> AiMDashClient::listOn(STCPChannel& channel) {
    channel.totalDeadline = m_clock.now() + Clock::fromSeconds(m_config.listTimeout);
    co_await channel.hello();
    const QByteArray csv = co_await channel.listTransfer(AiMProtocol::listRequest());
    co_return SessionListParser::parse(csv);
}

QCoro::Task<QList<DashSession>> AiMDashClient::listOnce(std::stop_token stop) {
    // Declared before the channel, which refers to the stream, so that the channel is destroyed
    // first.
    std::unique_ptr<Connection> c = co_await open(stop);
    STCPChannel channel(*c->stream, m_clock, m_config.readTimeout, m_config.trace, stop);
    QList<DashSession> sessions = co_await listOn(channel);
    co_return sessions;
}

QCoro::Task<QList<DashSession>> AiMDashClient::listSessions(std::stop_token stop) {
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            QList<DashSession> sessions = co_await listOnce(stop);
            co_return sessions;
        } catch (...) {
            // Only stored here, because co_await is not allowed inside a handler. By the time
            // `retryAfter` pauses, the attempt's connection is gone and the gate is free.
            failure = std::current_exception();
        }
        co_await retryAfter(failure, attempt, stop);
    }
}

QCoro::Task<bool> AiMDashClient::isRecording(std::stop_token) { co_return false; }

QCoro::Task<QString> AiMDashClient::downloadOnce(DashSession session, STCPFrame request,
                                                 Progress progress, std::stop_token stop) {
    std::unique_ptr<Connection> c = co_await open(stop);
    STCPChannel channel(*c->stream, m_clock, m_config.readTimeout, m_config.trace, stop);
    // Listing again on this connection says the hello and gives the file's current size; the size
    // in `session` serves only when the name is not listed.
    const QList<DashSession> listed = co_await listOn(channel);
    qint64 expected = session.size;
    for (const DashSession& s : listed) {
        if (s.fileName == session.fileName) {
            expected = s.size;
            break;
        }
    }
    // Replaces the listing's deadline, which would otherwise cut the transfer short.
    channel.totalDeadline = m_clock.now() + Clock::fromSeconds(m_config.transferTimeout);
    // Created only after the listing succeeded, so a dash that cannot be reached leaves no file
    // behind.
    PartFile part(TempFiles::makePartURL(session.fileName));
    const qint64 total =
        co_await channel.readTransfer(std::move(request), expected, progress,
                                      [&part](const QByteArray& data) { part.write(data); });
    part.finish();
    // An empty transfer is reported as a missing file; `part` was not kept, so its destructor
    // deletes it.
    if (total == 0) throw DashError::fileNotFound(session.fileName);
    co_return part.keep();
}

QCoro::Task<QString> AiMDashClient::download(DashSession session, Progress progress,
                                             std::stop_token stop) {
    // Built once, outside the loop, so a refused file name throws before any connection and is not
    // retried.
    const STCPFrame request = AiMProtocol::readFileRequest(session.fileName);
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            QString path = co_await downloadOnce(session, request, progress, stop);
            co_return path;
        } catch (...) {
            failure = std::current_exception();
        }
        co_await retryAfter(failure, attempt, stop);
    }
}

}  // namespace zavora
