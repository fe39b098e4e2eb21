// The Bluetooth central against simulated loggers: power states, the scan and its name rule,
// connecting with the serial number read, reply assembly from notification pieces, time-outs and
// the pause after a failed exchange, disconnections.
#include <gtest/gtest.h>

#include "../qt_print.h"
#include "link_rig.h"

using namespace rig;
using Command = AlfanoProtocol::Command;
using Kind = AlfanoError::Kind;

namespace {

// Loggers that share a rig need different ids, because links, scans and requests are all addressed
// by id. The name is what the scan rule looks at.
std::shared_ptr<SimulatedAlfanoLogger> makeLogger(const QString& name, const QString& id,
                                                  int sessions = 1) {
    SimulatedAlfanoLogger::Config c = loggerConfig(name, sessions);
    c.id = id;
    return std::make_shared<SimulatedAlfanoLogger>(c);
}

// Appends the XOR of the data as one check byte. For 01 02 04 the byte is 07, so the XOR over data
// and check byte together is zero. Empty input gives a single zero byte.
QByteArray withXor(const QByteArray& data) {
    unsigned char x = 0;
    for (char b : data) x ^= static_cast<unsigned char>(b);
    return data + QByteArray(1, static_cast<char>(x));
}

// Connects and opens with the factory PIN.
void openLink(Rig& r, const QString& id) {
    // Requests need a linked and opened logger, so tests that exchange frames call this first. The
    // last argument of request is the time-out in seconds. The ASSERT below leaves this helper
    // alone, not the calling test, and is the reason the helper returns void.
    r.value(r.ble->connect(id));
    const QByteArray ok = r.value(r.ble->request(id, Command::open(AlfanoProtocol::defaultPin), 4));
    ASSERT_EQ(ok, QByteArray(1, '\xFF'));
}

}  // namespace

TEST(AlfanoCentral, ReadyFollowsThePowerState) {
    struct Case {
        BlePower power;
        std::optional<Kind> error;
    };
    for (const Case& c :
         {Case{BlePower::poweredOn, std::nullopt}, Case{BlePower::poweredOff, Kind::bluetoothOff},
          Case{BlePower::unsupported, Kind::noAdapter},
          Case{BlePower::serviceMissing, Kind::bluetoothServiceMissing},
          Case{BlePower::unauthorized, Kind::bluetoothDenied}}) {
        Rig r({}, c.power);
        const auto out = r.finish(r.ble->ready());
        // An empty optional stands for success, so one comparison covers both the state that is
        // ready and the states that fail.
        EXPECT_EQ(out.alfano(), c.error) << static_cast<int>(c.power);
        // The clock is simulated and starts at zero with the rig. A state that is already known
        // must be answered without using up the three-second wait.
        EXPECT_EQ(r.seconds(), 0.0);
    }
}

TEST(AlfanoCentral, ReadyWaitsUpToThreeSecondsForAnUnknownState) {
    {
        Rig r({}, BlePower::unknown);
        auto waiting = start(r.ble->ready());
        // Two seconds is inside the three-second limit, so the call must still be waiting when the
        // power state changes below.
        r.clock.advance(2s);
        drain();
        EXPECT_FALSE(waiting->done);
        r.sim->setPower(BlePower::poweredOn);
        ASSERT_TRUE(r.until([&] { return waiting->done; }));
        EXPECT_FALSE(waiting->error);
        // The call ends when the state arrives. A version that slept out its limit and then looked
        // would show 3.0 here.
        EXPECT_EQ(r.seconds(), 2.0);
    }
    {
        Rig r({}, BlePower::resetting);
        const auto out = r.finish(r.ble->ready());
        EXPECT_EQ(out.alfano(), Kind::bluetoothOff);
        // A stack that stays in the resetting state is waited for like an unknown one, and when
        // the limit passes it is reported as switched off.
        EXPECT_EQ(r.seconds(), 3.0);
    }
}

TEST(AlfanoCentral, ScanFindsPrefixedNamesInAnyCaseSortedOncePlusConnectedLoggers) {
    auto upper = makeLogger(QStringLiteral("ALFANO-1A2B"), QStringLiteral("00:00:00:00:00:01"));
    auto lower = makeLogger(QStringLiteral("alfano-1234"), QStringLiteral("00:00:00:00:00:02"));
    SimulatedAlfanoLogger::Config held = loggerConfig(QString(), 1);
    held.id = QStringLiteral("00:00:00:00:00:03");
    held.connectedToSystem = true;  // connected and nameless: listed as "ALFANO"
    auto connected = std::make_shared<SimulatedAlfanoLogger>(held);
    Rig r({upper, lower, connected});
    // Four advertisers that must not be listed: the bare word without the hyphen, the prefix in
    // the middle of a name, another name, and no name. The bare name is refused here although the
    // connected logger below is shown under that same text.
    r.sim->addAdvertiser({QStringLiteral("00:00:00:00:00:04"), QStringLiteral("ALFANO")});
    r.sim->addAdvertiser({QStringLiteral("00:00:00:00:00:05"), QStringLiteral("MY ALFANO-1")});
    r.sim->addAdvertiser({QStringLiteral("00:00:00:00:00:06"), QStringLiteral("Fone")});
    r.sim->addAdvertiser({QStringLiteral("00:00:00:00:00:07"), QString()});

    // The nameless logger is known from an earlier connection by its identifier.
    const QString heldId = connected->id();
    r.value(r.ble->connect(heldId));

    auto scan = start(r.ble->scan(3));
    // Lets the first advertisements reach the scan before the renaming one, so that the second
    // really replaces an entry that was already found.
    drain();
    // A later advertisement of the same logger renames it.
    r.sim->advertise({QStringLiteral("00:00:00:00:00:01"), QStringLiteral("ALFANO-1A2C")});
    ASSERT_TRUE(r.until([&] { return scan->done; }));
    ASSERT_FALSE(scan->error);
    // Connecting above took no simulated time, so these three seconds are the scan's own. It runs
    // its full length even when loggers are found early.
    EXPECT_EQ(r.seconds(), 3.0);
    // Plain comparison of the names: upper case sorts before lower case.
    const QList<AlfanoBluetooth::Found> expected = {
        {QStringLiteral("00:00:00:00:00:03"), QStringLiteral("ALFANO")},
        {QStringLiteral("00:00:00:00:00:01"), QStringLiteral("ALFANO-1A2C")},
        {QStringLiteral("00:00:00:00:00:02"), QStringLiteral("alfano-1234")},
    };
    // The order is part of the comparison: "ALFANO" is a prefix of "ALFANO-1A2C" and comes first,
    // and the ids therefore do not come out in numeric order. The logger that advertised twice has
    // one row, under its newer name.
    EXPECT_EQ(*scan->value, expected);
    EXPECT_FALSE(r.sim->scanning());
}

TEST(AlfanoCentral, ACancelledScanStopsScanningAndSaysSo) {
    Rig r({makeLogger(QStringLiteral("ALFANO-0001"), QStringLiteral("00:00:00:00:00:01"))});
    std::stop_source stop;
    auto scan = start(r.ble->scan(10, stop.get_token()));
    r.clock.advance(1s);
    stop.request_stop();
    ASSERT_TRUE(r.until([&] { return scan->done; }));
    EXPECT_TRUE(scan->cancelled());
    EXPECT_FALSE(r.sim->scanning());
    // The stop must end the wait itself. If the token were looked at after the scan time had
    // passed, the clock would show the full ten seconds.
    EXPECT_LT(r.seconds(), 10.0);
}

TEST(AlfanoCentral, ConnectReadsTheSerialUpToTheFirstZeroByte) {
    struct Case {
        std::optional<QByteArray> value;
        std::optional<QString> serial;
    };
    // The first value needs its explicit length, since a plain literal would end at the first zero
    // byte. In the third the leading space is kept, and the byte FF, which is not valid UTF-8,
    // becomes the replacement character U+FFFD instead of making the connection fail.
    const Case cases[] = {
        {QByteArray("1234\0\0\0\0", 8), QStringLiteral("1234")},
        {QByteArray("A1B2C3D4"), QStringLiteral("A1B2C3D4")},
        {QByteArray(" 12\xFF"), QStringLiteral(" 12\uFFFD")},
        {std::nullopt, std::nullopt},  // no Device Information service: no wait either
    };
    for (const Case& c : cases) {
        SimulatedAlfanoLogger::Config cfg = loggerConfig(QStringLiteral("ALFANO-9"), 0);
        cfg.serial = c.value;
        auto logger = std::make_shared<SimulatedAlfanoLogger>(cfg);
        Rig r({logger});
        const QString id = logger->id();
        r.value(r.ble->connect(id));
        EXPECT_TRUE(r.ble->isConnected(id));
        // A missing serial number is an empty optional and not a failed connection: the link is
        // ready in all four cases.
        EXPECT_EQ(r.ble->serial(id), c.serial);
        EXPECT_EQ(r.seconds(), 0.0);
    }
}

TEST(AlfanoCentral, ConnectFailures) {
    auto off = makeLogger(QStringLiteral("ALFANO-0001"), QStringLiteral("00:00:00:00:00:01"));
    off->change([](auto& b) { b.poweredOff = true; });
    auto broken = makeLogger(QStringLiteral("ALFANO-0002"), QStringLiteral("00:00:00:00:00:02"));
    broken->change([](auto& b) { b.uartBroken = true; });
    Rig r({off, broken});

    // Neither discovered nor known to the stack.
    EXPECT_EQ(r.finish(r.ble->connect(QStringLiteral("00:00:00:00:00:99"))).alfano(),
              Kind::notConnected);
    // A logger that never links: the attempt is cancelled after 12 s.
    const auto timedOut = r.finish(r.ble->connect(off->id()));
    EXPECT_EQ(timedOut.alfano(), Kind::timeout);
    // The clock counts from the start of the rig, so exactly 12 s also shows that the unknown id
    // above failed without waiting.
    EXPECT_EQ(r.seconds(), 12.0);
    // The UART service lacks a characteristic: the link stays up but is not ready.
    EXPECT_EQ(r.finish(r.ble->connect(broken->id())).alfano(), Kind::notConnected);
    // The two layers differ on purpose: the simulated stack reports a plain link, while the
    // central counts a logger as connected only once its UART can be used.
    EXPECT_TRUE(r.sim->isConnected(broken->id()));
    EXPECT_FALSE(r.ble->isConnected(broken->id()));
}

TEST(AlfanoCentral, ConnectOnAReadyLinkDoesNotConnectAgain) {
    auto logger = makeLogger(QStringLiteral("ALFANO-0001"), QStringLiteral("00:00:00:00:00:01"));
    Rig r({logger});
    r.value(r.ble->connect(logger->id()));
    r.value(r.ble->connect(logger->id()));
    EXPECT_EQ(r.sim->connectsAsked(logger->id()), 1);
    EXPECT_EQ(logger->links(), 1);
}

TEST(AlfanoCentral, RepliesAreGatheredFromPiecesOfAnySize) {
    // A block reply is 128 bytes and a check byte, so 129 delivers it in one piece. Eight pages
    // make 2,056 bytes, which neither 129 nor 1000 divides, so pieces also cross page borders and
    // the last one is shorter.
    for (int chunk : {20, 1, 129, 1000}) {
        auto logger =
            makeLogger(QStringLiteral("ALFANO-0001"), QStringLiteral("00:00:00:00:00:01"));
        logger->change([chunk](auto& b) { b.chunk = chunk; });
        Rig r({logger});
        openLink(r, logger->id());
        const QByteArray block = r.value(r.ble->request(logger->id(), Command::block(15), 6));
        EXPECT_EQ(block, withXor(logger->block(15))) << chunk;
        const qint64 at = logger->sessions().first().start;
        const QByteArray pages = r.value(r.ble->request(logger->id(), Command::pages(at, 8), 6));
        // Each page carries its own check byte after its 256 bytes, so page p starts at p × 257 in
        // the reply but at 256 × p in memory. The size must be asserted first, because mid() on a
        // short reply would quietly return less.
        ASSERT_EQ(pages.size(), 8 * 257) << chunk;
        for (int p = 0; p < 8; ++p)
            EXPECT_EQ(pages.mid(p * 257, 257), withXor(logger->memory(at + 256 * p, 256))) << chunk;
    }
}

TEST(AlfanoCentral, BytesBeyondTheReplyAndBytesWithNothingPendingAreDropped) {
    auto logger = makeLogger(QStringLiteral("ALFANO-0001"), QStringLiteral("00:00:00:00:00:01"));
    Rig r({logger});
    openLink(r, logger->id());
    // Unasked bytes never reach the next reply.
    r.sim->notifyFrom(logger->id(), QByteArray(40, 'x'));
    drain();
    // The 40 stray bytes are more than the 16 this reply needs. Had they been kept, the request
    // would have completed at once with a row of x.
    EXPECT_EQ(r.value(r.ble->request(logger->id(), Command::identify(), 6)),
              QByteArray("ALFANO6 SIM 1.00"));
    // The logger stays silent; 20 foreign-looking bytes from it complete the 16-byte reply and
    // the last 4 are dropped.
    logger->change([](auto& b) { b.dropNext[0x36] = 1; });
    auto reply = start(r.ble->request(logger->id(), Command::identify(), 6));
    // The request has to be pending before the bytes are sent, or they would be dropped as unasked
    // and the reply would time out.
    drain();
    r.sim->notifyFrom(logger->id(), QByteArray("0123456789abcdefWXYZ"));
    ASSERT_TRUE(r.until([&] { return reply->done; }));
    EXPECT_EQ(*reply->value, QByteArray("0123456789abcdef"));
}

TEST(AlfanoCentral, ATimedOutReplyLeavesTheLinkReadyAndTheNextStartsEmpty) {
    auto logger = makeLogger(QStringLiteral("ALFANO-0001"), QStringLiteral("00:00:00:00:00:01"));
    Rig r({logger});
    openLink(r, logger->id());
    // Half a reply, then silence.
    logger->change([](auto& b) { b.dropNext[0x36] = 1; });
    auto first = start(r.ble->request(logger->id(), Command::identify(), 6));
    // Makes the request pending first, so the eight bytes count as the first half of its
    // sixteen-byte reply.
    drain();
    r.sim->notifyFrom(logger->id(), QByteArray("12345678"));
    ASSERT_TRUE(r.until([&] { return first->done; }));
    EXPECT_EQ(first->alfano(), Kind::timeout);
    EXPECT_EQ(r.seconds(), 6.0 + 0.8);  // the time-out, then the pause
    EXPECT_TRUE(r.ble->isConnected(logger->id()));
    // If the half reply were still in the buffer, this result would begin with "12345678" and end
    // after eight bytes of the real answer.
    EXPECT_EQ(r.value(r.ble->request(logger->id(), Command::identify(), 6)),
              QByteArray("ALFANO6 SIM 1.00"));
}

TEST(AlfanoCentral, AfterAFailedExchangeTheNextFrameWaitsEightTenthsOfASecond) {
    auto logger = makeLogger(QStringLiteral("ALFANO-0001"), QStringLiteral("00:00:00:00:00:01"));
    Rig r({logger});
    openLink(r, logger->id());
    // Removes the open command from the record, so that a count of two below means the failing
    // request and the one queued behind it.
    logger->clearReceived();
    logger->change([](auto& b) { b.dropNext[0x36] = 1; });
    auto failing = start(r.ble->request(logger->id(), Command::identify(), 6));
    // Asked for while the first request is still waiting. Requests on one link take turns, so this
    // frame is held back until the first exchange and its pause are over.
    auto next = start(r.ble->request(logger->id(), Command::block(15), 6));
    ASSERT_TRUE(r.until([&] { return logger->received().size() == 2; }));
    EXPECT_TRUE(failing->done);
    EXPECT_EQ(r.seconds(), 6.8);
    ASSERT_TRUE(r.until([&] { return next->done; }));
    // After a good exchange the next one goes at once.
    const double t = r.seconds();
    r.value(r.ble->request(logger->id(), Command::identify(), 6));
    EXPECT_EQ(r.seconds(), t);
}

TEST(AlfanoCentral, ADisconnectionDuringARequestFailsItAfterThePause) {
    auto logger = makeLogger(QStringLiteral("ALFANO-0001"), QStringLiteral("00:00:00:00:00:01"));
    Rig r({logger});
    openLink(r, logger->id());
    logger->change([](auto& b) { b.dropLinkAtPages = 1; });
    // The link drops when the page command arrives, so the reply can no longer come. The 0.8 s
    // below is the pause alone: the six-second time-out is not waited for.
    const auto out = r.finish(r.ble->request(logger->id(), Command::pages(0x10000, 1), 6));
    EXPECT_EQ(out.alfano(), Kind::notConnected);
    EXPECT_EQ(r.seconds(), 0.8);
    EXPECT_FALSE(r.ble->isConnected(logger->id()));
    // A request on a link that is not ready fails at once (then pauses).
    EXPECT_EQ(r.finish(r.ble->request(logger->id(), Command::identify(), 6)).alfano(),
              Kind::notConnected);
}

TEST(AlfanoCentral, PowerOffFailsThePendingReplyAndLaterReadiness) {
    auto logger = makeLogger(QStringLiteral("ALFANO-0001"), QStringLiteral("00:00:00:00:00:01"));
    Rig r({logger});
    openLink(r, logger->id());
    // The logger must stay quiet, so that the power change is what ends the request and not a
    // reply.
    logger->change([](auto& b) { b.silent = true; });
    auto pending = start(r.ble->request(logger->id(), Command::identify(), 6));
    drain();
    r.sim->setPower(BlePower::poweredOff);
    ASSERT_TRUE(r.until([&] { return pending->done; }));
    EXPECT_EQ(pending->alfano(), Kind::notConnected);
    EXPECT_LT(r.seconds(), 6.0);
    EXPECT_EQ(r.finish(r.ble->ready()).alfano(), Kind::bluetoothOff);
    // With the power off, connect reports the cause, not the missing link: the same id gave
    // notConnected for the pending request above.
    EXPECT_EQ(r.finish(r.ble->connect(logger->id())).alfano(), Kind::bluetoothOff);
}
