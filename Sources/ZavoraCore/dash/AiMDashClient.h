// The DashClient of one AiM dash: who it is, its sessions and the download of one session file,
// each over a fresh TCP connection carrying one STCP channel. A client holds at most one
// connection at a time (its SerialGate serves callers in arrival order, so a listing and a
// download asked for at once run one after the other) and retries transient failures after the
// configured pauses, with the gate free while it waits.
//
// How the client reaches the dash is a DashTransport: the network one (TCP streams and the UDP
// probe) or the loopback one that connects straight to a simulated dash engine in process. Every
// deadline and pause runs on the injected clock.
//
// A download lands in a temporary file, "zavora-<uuid>-<name>.part" in the system's temporary
// folder, created exclusively with mode 0600 and removed on every path that does not hand it to
// the caller (a failure, an empty transfer, a cancellation); every attempt starts a new file.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "dash/ByteStream.h"
#include "dash/DiscoveryReply.h"
#include "dash/STCPChannel.h"
#include "devices/DashClient.h"
#include "devices/DeviceModel.h"
#include "support/Clock.h"
#include "support/SerialGate.h"

namespace zavora {

class MockDashEngine;

struct AiMClientConfig {
    QString host;
    quint16 tcpPort = 2000;
    quint16 udpPort = 36002;
    double connectTimeout = 3;
    double readTimeout = 10;  // the channel's wait for each answer
    double listTimeout = 30;  // hello and list of one connection
    double transferTimeout = 300;
    QList<double> retryDelays;  // one pause per retry; negative counts as 0
    std::optional<DeviceModel> modelHint;
    std::optional<DiscoveryReply> discovered;  // known reply: no UDP probe is sent
    bool notFoundIfUnreachable = false;
    STCPChannel::Trace trace;
    bool wifiOnly = false;

    AiMClientConfig(QString host, quint16 tcpPort, quint16 udpPort, double connectTimeout,
                    double readTimeout, double listTimeout, double transferTimeout,
                    QList<double> retryDelays, std::optional<DeviceModel> modelHint,
                    STCPChannel::Trace trace);
};

struct DashTransport {
    using Connect = std::function<QCoro::Task<std::unique_ptr<ByteStream>>(
        QString host, quint16 port, double timeout, std::stop_token stop)>;
    using ProbeUDP = std::function<QCoro::Task<std::optional<QByteArray>>(
        QString host, quint16 port, double timeout)>;

    Connect connect;
    ProbeUDP probeUDP;

    // TCP streams with a 10 s send timeout, and the unicast UDP probe.
    static DashTransport network(Clock& clock, bool wifiOnly = false);
    // A new LoopbackByteStream on the engine per connect; the probe answers the engine's reply.
    static DashTransport loopback(std::shared_ptr<MockDashEngine> engine, qint64 maxChunk);
};

namespace TempFiles {
// The program's own download folder (TempDownloads: under the user's cache folder, never the
// shared temporary folder) joined with "zavora-" + a new UUID + "-" + name + ".part". Creates
// nothing but that folder.
QString makePartURL(const QString& name);
}  // namespace TempFiles

class AiMDashClient final : public DashClient {
public:
    AiMDashClient(AiMClientConfig config, DashTransport transport, Clock& clock = Clock::system());
    // Over the network, Wi-Fi only when the configuration says so.
    explicit AiMDashClient(AiMClientConfig config, Clock& clock = Clock::system());
    ~AiMDashClient() override;

    const AiMClientConfig& config() const { return m_config; }

    QCoro::Task<DeviceInfo> deviceInfo(std::stop_token stop = {}) override;
    QCoro::Task<QList<DashSession>> listSessions(std::stop_token stop = {}) override;
    // Always false, at once, without any traffic.
    QCoro::Task<bool> isRecording(std::stop_token stop = {}) override;
    QCoro::Task<QString> download(DashSession session, Progress progress,
                                  std::stop_token stop = {}) override;

private:
    struct Connection;
    QCoro::Task<std::unique_ptr<Connection>> open(std::stop_token stop);
    QCoro::Task<QList<DashSession>> listOnce(std::stop_token stop);
    QCoro::Task<QString> downloadOnce(DashSession session, STCPFrame request, Progress progress,
                                      std::stop_token stop);
    QCoro::Task<QList<DashSession>> listOn(STCPChannel& channel);
    // After a failed attempt: true to try again (after the pause), otherwise rethrows.
    QCoro::Task<bool> retryAfter(std::exception_ptr failure, int attempt, std::stop_token stop);

    AiMClientConfig m_config;
    DashTransport m_transport;
    Clock& m_clock;
    SerialGate m_gate;
};

}  // namespace zavora
