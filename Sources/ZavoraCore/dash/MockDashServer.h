// The simulated dash on real sockets: a TCP listener (the STCP service) and a UDP socket (the
// discovery probe) that put a MockDashEngine behind the normal network transport, so the real
// AiM client, its TCP streams and the unicast probe run against it. By default both listen on
// 127.0.0.1 on ports the system picks; `dash-simulado` chooses ports and, only when asked, an
// address beyond loopback.
//
// All listener and connection work runs on the server's own thread, so the server answers while
// the thread that started it waits on a client. Each TCP read takes at most 65,536 bytes and each
// reply segment of the engine goes out with a write of its own; a UDP datagram equal to the probe
// gets the engine's discovery reply, any other gets nothing.
//
// `stop` closes the listeners and every connection at once (a transfer under way breaks off);
// the ports keep their last values. The destructor stops the server and its thread.
#pragma once

#include <QHostAddress>
#include <QString>
#include <memory>

#include "dash/AiMDashClient.h"
#include "dash/MockDashEngine.h"

class QThread;

namespace zavora {

class MockDashServer {
public:
    struct Listen {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 tcpPort = 0;  // 0: a free port
        quint16 udpPort = 0;
    };

    explicit MockDashServer(std::shared_ptr<MockDashEngine> engine);
    ~MockDashServer();
    MockDashServer(const MockDashServer&) = delete;
    MockDashServer& operator=(const MockDashServer&) = delete;

    // Listens on 127.0.0.1, ports of the system's choosing. Fails with DashError
    // (connectionFailed with the system's text); a failure leaves nothing open.
    QCoro::Task<void> start(double timeout);
    QCoro::Task<void> start(double timeout, Listen where);
    void stop();

    quint16 tcpPort() const { return m_tcpPort; }
    quint16 udpPort() const { return m_udpPort; }
    const std::shared_ptr<MockDashEngine>& engine() const { return m_engine; }

    // A client configuration aimed at this server: host 127.0.0.1, its ports, connect 2 s, list
    // 30 s, transfer 300 s, one retry after 0.05 s.
    AiMClientConfig clientConfig(double readTimeout) const;

private:
    class Host;
    std::shared_ptr<MockDashEngine> m_engine;
    std::unique_ptr<QThread> m_thread;
    Host* m_host;  // lives on m_thread
    quint16 m_tcpPort = 0;
    quint16 m_udpPort = 0;
};

}  // namespace zavora
