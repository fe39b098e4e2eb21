// Over real sockets on 127.0.0.1: the TCP byte stream against a peer of the test's own, the
// simulated dash server with the real client (a full download, discovery probes, a server that
// stops mid-transfer), the unicast probe and sweep, and the blocking broadcast exchange aimed at
// loopback only.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "dash/BroadcastDiscovery.h"
#include "dash/DeviceDiscovery.h"
#include "dash/LocalNetworkProbe.h"
#include "dash/MockDashServer.h"
#include "dash/TcpByteStream.h"
#include "faulty_stream.h"

using namespace zavora;
using namespace dash_test;
using namespace std::chrono_literals;

namespace {

// A TCP peer on 127.0.0.1 whose accepted socket the test drives.
struct Peer {
    QTcpServer server;
    QTcpSocket* socket = nullptr;
    Peer() {
        // Port 0 lets the system pick a free port, so tests do not collide; port() is meaningful
        // only after this call.
        server.listen(QHostAddress::LocalHost, 0);
        // The accepted socket is a child of the server and goes with it, so nothing here deletes
        // it. The handler captures this, so a Peer has to stay where it was built.
        QObject::connect(&server, &QTcpServer::newConnection, &server,
                         [this] { socket = server.nextPendingConnection(); });
    }
    quint16 port() const { return server.serverPort(); }
    void waitForSocket() {
        // The handler may have taken the connection already, while the connect task ran, or may
        // take it during waitForNewConnection. The second check keeps a taken socket from being
        // overwritten with the null that an empty queue returns.
        if (!socket && server.waitForNewConnection(5000) && !socket) {
            socket = server.nextPendingConnection();
        }
        ASSERT_TRUE(socket);
    }
};

// Returns once both ends exist, so a test can use peer.socket straight away. The 3 is the connect
// deadline in seconds, measured on the fake clock.
std::unique_ptr<TcpByteStream> open(FakeClock& clock, Peer& peer) {
    auto task = TcpByteStream::connect(clock, "127.0.0.1", peer.port(), 3, 10, false);
    auto stream = result(task);
    peer.waitForSocket();
    return stream;
}

// The timeout counts on the stream's clock. With a FakeClock that nobody advances it does not run
// out, however slow the real socket is.
QByteArray receive(TcpByteStream& s, qint64 max, double timeout = 5) {
    auto task = s.receive(max, timeout);
    return result(task);
}

}  // namespace

TEST(TcpByteStream, ConnectFailuresAndTheirTexts) {
    FakeClock clock;
    // Port 0 cannot be connected to and gets an error text of its own.
    auto zero = TcpByteStream::connect(clock, "127.0.0.1", 0, 3, 10, false);
    EXPECT_EQ(failureOf(zero), DashError::connectionFailed("porta inválida"));

    LogCapture log;
    // A deadline of 0 ends the attempt whether or not something listens on that port, and the
    // failure names the host.
    auto instant = TcpByteStream::connect(clock, "127.0.0.1", 9, 0, 10, false);
    EXPECT_EQ(failureOf(instant),
              DashError::connectionFailed("MyChron não alcançável em 127.0.0.1"));
    EXPECT_EQ(log.containing("connect 127.0.0.1:9 (prazo 0.0 s)").size(), 1);

    // Nothing listens: refused at once, with the system's text, never a denial.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The port must be read before close, because a QTcpServer that is not listening reports port
    // 0.
    const quint16 closedPort = probe.serverPort();
    probe.close();
    auto refused = TcpByteStream::connect(clock, "127.0.0.1", closedPort, 3, 10, false);
    const auto e = failureOf(refused);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), DashError::Kind::connectionFailed);
    // The text comes from the system and varies, so the test asks only that there is one.
    EXPECT_FALSE(e->detail().isEmpty());

    // A refusal is still an answer from the host, so the probe counts the local network as working
    // even though the port is closed.
    auto state = LocalNetworkProbe::run("127.0.0.1", closedPort, 3, clock);
    EXPECT_EQ(result(state), LocalNetworkState::ok);
}

// Of the errors tried here only SocketAccessError counts as a denial; a refused connection or a
// general network error must not be mistaken for one.
TEST(TcpByteStream, PolicyDenialIsTheAccessError) {
    EXPECT_TRUE(TcpByteStream::isPolicyDenial(QAbstractSocket::SocketAccessError));
    EXPECT_FALSE(TcpByteStream::isPolicyDenial(QAbstractSocket::ConnectionRefusedError));
    EXPECT_FALSE(TcpByteStream::isPolicyDenial(QAbstractSocket::NetworkError));
    EXPECT_FALSE(TcpByteStream::isPolicyDenial(QAbstractSocket::SslHandshakeFailedError));
}

TEST(TcpByteStream, ReceiveTakesWhatIsThereAndAtLeastOneByte) {
    FakeClock clock;
    Peer peer;
    auto s = open(clock, peer);
    peer.socket->write("abcdef");
    peer.socket->flush();
    EXPECT_EQ(receive(*s, 0), "a");  // a maximum below 1 counts as 1
    EXPECT_EQ(receive(*s, 3), "bcd");
    // The maximum is a ceiling, not an amount to wait for: two bytes are left, so two come back.
    EXPECT_EQ(receive(*s, 100), "ef");
    auto send = s->send("xyz");
    result(send);
    // TCP may deliver the three bytes in pieces, so this waits until all have arrived or a wait
    // fails.
    while (peer.socket->bytesAvailable() < 3 && peer.socket->waitForReadyRead(5000)) {
    }
    EXPECT_EQ(peer.socket->readAll(), "xyz");
    s->close();
}

TEST(TcpByteStream, ATimedOutReceiveKeepsTheConnectionForLaterBytes) {
    FakeClock clock;
    Peer peer;
    auto s = open(clock, peer);
    // The receive has to be waiting before the clock moves. Its deadline is 2 s, so advancing by
    // exactly 2 s is enough to end it.
    auto first = s->receive(10, 2);
    clock.advance(2s);
    EXPECT_EQ(failureOf(first), DashError::timeout());
    peer.socket->write("late");
    peer.socket->flush();
    EXPECT_EQ(receive(*s, 10), "late");
}

TEST(TcpByteStream, ASecondReaderFailsAndTheFirstStillGetsItsBytes) {
    FakeClock clock;
    Peer peer;
    auto s = open(clock, peer);
    auto first = s->receive(10, 5);
    // The second call is refused rather than queued, and the refusal must not disturb the wait
    // already under way.
    auto second = s->receive(10, 5);
    EXPECT_EQ(failureOf(second), DashError::protocolError("leitura simultânea no mesmo stream"));
    peer.socket->write("ok");
    peer.socket->flush();
    EXPECT_EQ(result(first), "ok");
}

TEST(TcpByteStream, DataBeforeTheCloseComesFirstThenTheCloseForGood) {
    FakeClock clock;
    Peer peer;
    auto s = open(clock, peer);
    peer.socket->write("last");
    peer.socket->flush();
    // The close is requested before anything is read, so the stream may learn of the end while it
    // still holds unread bytes.
    peer.socket->disconnectFromHost();
    EXPECT_EQ(receive(*s, 100), "last");
    auto closed = s->receive(100, 5);
    EXPECT_EQ(failureOf(closed), DashError::connectionClosed());
    // The end of the connection is a lasting state: a later receive reports it again instead of
    // waiting for its timeout.
    auto again = s->receive(100, 5);
    EXPECT_EQ(failureOf(again), DashError::connectionClosed());
}

TEST(TcpByteStream, AStopRequestEndsAWait) {
    FakeClock clock;
    Peer peer;
    auto s = open(clock, peer);
    std::stop_source stop;
    auto waiting = s->receive(10, 60, stop.get_token());
    stop.request_stop();
    // A stop surfaces as Cancelled thrown out of result, not as a DashError, so it is caught here
    // by type.
    try {
        result(waiting);
        ADD_FAILURE() << "no failure";
    } catch (const Cancelled&) {
    }
    peer.socket->write("z");
    peer.socket->flush();
    EXPECT_EQ(receive(*s, 10), "z");  // the connection stays usable
}

namespace {

struct ServerFixture : ::testing::Test {
    PrivateTemp temp;
    // Shared with the server, so tests can compare what arrives over the network with the engine's
    // own reply bytes. It is declared first because the server is built from it.
    std::shared_ptr<MockDashEngine> engine = demoEngine();
    MockDashServer server{engine};
    // ASSERT macros return from the function they are in, so the start-up checks belong in SetUp,
    // not in a constructor.
    void SetUp() override {
        auto start = server.start(2);
        result(start);
        ASSERT_GT(server.tcpPort(), 0);
        ASSERT_GT(server.udpPort(), 0);
    }
};
using DashServer = ServerFixture;

}  // namespace

TEST_F(DashServer, ClientConfigAimsAtTheServer) {
    const AiMClientConfig c = server.clientConfig(7);
    EXPECT_EQ(c.host, "127.0.0.1");
    EXPECT_EQ(c.tcpPort, server.tcpPort());
    EXPECT_EQ(c.udpPort, server.udpPort());
    EXPECT_EQ(c.connectTimeout, 2);
    EXPECT_EQ(c.readTimeout, 7);
    // A single short retry delay keeps the failure tests quick.
    EXPECT_EQ(c.retryDelays, (QList<double>{0.05}));
    EXPECT_FALSE(c.notFoundIfUnreachable);
}

TEST_F(DashServer, TheRealClientDownloadsOverLoopback) {
    AiMDashClient client(server.clientConfig(10));
    auto info = client.deviceInfo();
    const DeviceInfo got = result(info);
    EXPECT_EQ(got.serial, 6013123u);
    EXPECT_EQ(got.stcpVersion, 9);
    EXPECT_EQ(got.host, "127.0.0.1");

    auto list = client.listSessions();
    EXPECT_EQ(result(list).size(), 4);
    for (const MockSessionSpec& spec : MockDashData::sessions()) {
        auto task = client.download(spec.session, {});
        const QString path = result(task);
        EXPECT_EQ(readFile(path), spec.xrz);
        // A finished download belongs to the caller, so each file is removed before the next one.
        QFile::remove(path);
    }
}

TEST_F(DashServer, AServerStoppedMidTransferLeavesNoPartFile) {
    AiMDashClient client(server.clientConfig(10));
    int chunks = 0;
    auto task = client.download(MockDashData::sessions()[0].session, [&](qint64 done, qint64) {
        // The report at zero bytes is skipped without being counted, so the server stops once,
        // after the first data has arrived and while the client is inside its transfer.
        if (done > 0 && ++chunks == 1) server.stop();
    });
    const auto e = failureOf(task);
    ASSERT_TRUE(e);
    // A lost connection may succeed on another try, unlike a missing file, so the error has to say
    // so.
    EXPECT_TRUE(e->isRetryable());
    EXPECT_TRUE(temp.partFiles().isEmpty());
}

TEST_F(DashServer, DiscoveryProbeGetsTheReplyAndOtherDatagramsNothing) {
    QUdpSocket udp;
    udp.bind(QHostAddress::LocalHost, 0);
    // The stray datagram goes first from the same socket: had the server answered it, that answer
    // would be the first one read below.
    udp.writeDatagram("hello", QHostAddress::LocalHost, server.udpPort());
    udp.writeDatagram(AiMProtocol::discoveryProbe(), QHostAddress::LocalHost, server.udpPort());
    ASSERT_TRUE(udp.waitForReadyRead(5000));
    const QByteArray first = udp.receiveDatagram().data();
    EXPECT_EQ(first, engine->discoveryReplyBytes());  // "hello" got nothing

    FakeClock clock;
    auto raw = DeviceDiscovery::probeRaw("127.0.0.1", server.udpPort(), 2, clock);
    EXPECT_EQ(result(raw), engine->discoveryReplyBytes());
    // A host name has to be resolved before the probe can be sent; the reply must be the same as
    // for the address.
    auto byName = DeviceDiscovery::probeRaw("localhost", server.udpPort(), 2, clock);
    EXPECT_EQ(result(byName), engine->discoveryReplyBytes());
}

TEST_F(DashServer, SweepKeepsOnlyHostsThatAnswered) {
    // Real time: 127.0.0.2 has no listener and answers at once with "port unreachable".
    SystemClock clock;
    DeviceDiscovery discovery(server.udpPort(), 2, 0, clock);
    // The result is keyed by host, and a host without an answer is left out instead of appearing
    // with an empty entry.
    auto task = discovery.sweep({"127.0.0.2", "127.0.0.1"});
    const auto found = result(task);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.firstKey(), "127.0.0.1");
    EXPECT_EQ(found.first().serial, 6013123u);

    // An empty host list must still finish, with an empty result.
    auto none = discovery.sweep({});
    EXPECT_TRUE(result(none).isEmpty());
    // Port 0 gives no reply rather than a failure.
    auto zero = DeviceDiscovery::probeRaw("127.0.0.1", 0, 1, clock);
    EXPECT_FALSE(result(zero));
}

TEST_F(DashServer, ProbeOfASilentHostEndsAtItsDeadline) {
    FakeClock clock;
    QUdpSocket silent;  // takes datagrams and never answers
    // Binding matters: an unbound port could be answered with "port unreachable" and end the probe
    // early, while this one forces it to run to its deadline.
    silent.bind(QHostAddress::LocalHost, 0);
    auto task = DeviceDiscovery::probeRaw("127.0.0.1", silent.localPort(), 1.5, clock);
    // drive returns the simulated time, so this shows that the probe waits its full 1.5 s and no
    // longer, measured on the clock it was given.
    EXPECT_DOUBLE_EQ(drive(clock, task), 1.5);
    EXPECT_FALSE(result(task));
}

TEST_F(DashServer, BlockingExchangeCollectsLoopbackReplies) {
    LogCapture log;
    // The exchange blocks this thread, so nobody could advance a fake clock meanwhile; the 0.3 s
    // window has to pass in real time.
    SystemClock clock;
    // The server holds the port on 127.0.0.1, so the exchange takes an ephemeral one.
    const QList<RawReply> replies = BSDUDPExchange::exchange(
        {"127.0.0.1"}, server.udpPort(), AiMProtocol::discoveryProbe(), 0.3, clock);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].from, "127.0.0.1");
    EXPECT_EQ(replies[0].bytes, engine->discoveryReplyBytes());
    // The fallback to another port is logged, once per exchange.
    EXPECT_EQ(log.containing("ocupada (errno").size(), 1);

    // A window of zero leaves no time to collect replies, so the list is empty even though the
    // server is up.
    EXPECT_TRUE(BSDUDPExchange::exchange({"127.0.0.1"}, server.udpPort(),
                                         AiMProtocol::discoveryProbe(), 0, clock)
                    .isEmpty());

    // The runner wraps the same exchange as a task, the form that discovery code can await.
    auto viaRunner = BSDUDPExchange::runner(clock)({"127.0.0.1"}, server.udpPort(),
                                                   AiMProtocol::discoveryProbe(), 0.3);
    EXPECT_EQ(result(viaRunner).size(), 1);
}
