// The simulated dash client, its sample data and the synthetic telemetry session.
#include <gtest/gtest.h>

#include <cmath>

#include "dash/MockDashClient.h"
#include "dash/MockTelemetry.h"
#include "faulty_stream.h"
#include "session/Zlib.h"

using namespace zavora;
using namespace dash_test;

// Checks the simulated dash without a network: fixed sample sessions first, then a client that
// serves those sessions, then generated telemetry. Because the table pins the size and contents of
// the sample files, the download tests can compare what the client wrote, and the progress it
// reported, with the sample data byte for byte. The client tests run on a fake clock that drive
// moves forward while a download waits, so a paced transfer need not wait in real time. The
// telemetry tests use neither client nor clock.
TEST(MockDashData, SampleSessionsTable) {
    struct Row {
        const char* file;
        const char* time;
        qint64 laps, xrk, extra, bestNumber, bestMs;
    } rows[] = {
        {"a_0004.xrz", "16:00:12", 20, 150000, 21, 11, 54917},
        {"a_0003.xrz", "15:29:40", 20, 90000, 16, 10, 54544},
        {"a_0002.xrz", "14:57:05", 20, 40000, 11, 9, 55203},
        {"a_0001.xrz", "14:23:31", 19, 30000, 11, 8, 55611},
    };
    const auto& specs = MockDashData::sessions();
    ASSERT_EQ(specs.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const DashSession& s = specs[i].session;
        EXPECT_EQ(s.fileName, rows[i].file);
        EXPECT_EQ(s.time, rows[i].time);
        EXPECT_EQ(s.date, "14/01/2025");
        EXPECT_EQ(s.track, "Duvoz Eviz");
        EXPECT_EQ(s.driver, "");
        EXPECT_EQ(s.laps, rows[i].laps);
        EXPECT_EQ(specs[i].xrk.size(), rows[i].xrk);
        // A stored zlib stream adds 2 header bytes, 4 checksum bytes and 5 bytes for each block of
        // at most 65535. For 150000 bytes that is 3 blocks, so 6 + 15 = 21 extra; 90000 needs 2
        // blocks, so 16 extra.
        EXPECT_EQ(s.size, rows[i].xrk + rows[i].extra);
        EXPECT_EQ(s.bestLapNumber, rows[i].bestNumber);
        EXPECT_EQ(s.bestLapMs, rows[i].bestMs);
        EXPECT_EQ(Zlib::inflate(specs[i].xrz), specs[i].xrk);
    }
    const QByteArray& first = specs[0].xrk;
    EXPECT_TRUE(first.startsWith("<hMOCK a_0004.xrz 14/01/2025 16:00:12 Duvoz Eviz>"));
    // The header checked above is 49 characters long, so offset 49 is where the filler starts.
    // Fixed bytes here catch a change in the generator.
    EXPECT_EQ(first.mid(49, 4), QByteArray::fromHex("1c3b5a79"));
    EXPECT_EQ(MockDashData::referenceDownloadedFiles(),
              (QSet<QString>{"a_0004.xrz", "a_0002.xrz", "a_0001.xrz"}));
    const DiscoveryReply r = MockDashData::discoveryReply();
    EXPECT_EQ(r.serial, 6013123u);
    EXPECT_EQ(r.aimIdentifier, "AiM-MYC6-6013123");
    EXPECT_EQ(MockDashData::device().title(), "Demo7");
}

TEST(MockDashData, LapTimes) {
    const auto laps = MockDashData::lapTimes(54917, 20, 4);
    ASSERT_EQ(laps.size(), 20);
    EXPECT_EQ(laps[10], 54917);
    // The first lap carries a larger penalty than the others: here it must fall between 55167 and
    // 55286 ms.
    EXPECT_GE(laps[0], 54917 + 250);
    EXPECT_LE(laps[0], 54917 + 369);
    for (int i = 1; i < 20; ++i) {
        if (i == 10) continue;
        // Every other lap stays at least 15 ms off the best, so exactly one lap holds the best
        // time.
        EXPECT_GE(laps[i], 54917 + 15);
        EXPECT_LE(laps[i], 54917 + 134);
    }
    // A lone lap is itself the best lap, so it gets no first-lap penalty.
    EXPECT_EQ(MockDashData::lapTimes(1000, 1, 4), (QList<qint64>{1000}));
    // The best lap may also land on the last position.
    EXPECT_EQ(MockDashData::lapTimes(1000, 6, 2).last(), 1000);
    EXPECT_TRUE(MockDashData::lapTimes(1000, 0, 1).isEmpty());
    EXPECT_TRUE(MockDashData::lapTimes(1000, -3, 1).isEmpty());
    EXPECT_EQ(MockDashData::lapTimes(54917, 20, 4), laps);  // deterministic
    // With zero laps the best time of 1000 passed in must not surface: both best-lap fields stay
    // empty.
    const MockSessionSpec none("z.xrz", "d", "t", "p", 1000, 0, 10, 1);
    EXPECT_FALSE(none.session.bestLapNumber);
    EXPECT_FALSE(none.session.bestLapMs);
}

TEST(MockDashData, SyntheticFileAndStoredStreamSizes) {
    // The header is kept whole even when the requested size is smaller: asking for 0 bytes gives
    // 9.
    EXPECT_EQ(MockDashData::syntheticXRK("h", 0, 1), "<hMOCK h>");
    const QByteArray exact = MockDashData::syntheticXRK("h", 65535, 1);
    // 65535 bytes still fit one stored block: 65535 + 6 + 5 = 65546. One byte more opens a second
    // block with 5 bytes of its own: 65536 + 6 + 10 = 65552.
    EXPECT_EQ(Zlib::storedStream(exact).size(), 65546);
    EXPECT_EQ(Zlib::storedStream(MockDashData::syntheticXRK("h", 65536, 1)).size(), 65552);
}

namespace {

struct MockClientFixture : ::testing::Test {
    FakeClock clock;
    PrivateTemp temp;
    // Members are built in declaration order, so the clock exists before the client that takes it
    // and is destroyed after it. The 0 is the delay per chunk in seconds; the paced test passes
    // 0.08 instead.
    MockDashClient client{MockDashData::device(), MockDashData::sessions(), false, 0, clock};
};
using MockClient = MockClientFixture;

}  // namespace

TEST_F(MockClient, DownloadReportsProgressByChunksAndWritesTheStoredStream) {
    QList<std::pair<qint64, qint64>> progress;
    auto task = client.download(MockDashData::sessions()[0].session, [&](qint64 d, qint64 t) {
        progress.append({d, t});
    });
    drive(clock, task);
    const QString path = result(task);
    EXPECT_EQ(readFile(path), MockDashData::sessions()[0].xrz);
    // The first report comes before any data, then one follows each chunk. The last chunk is the
    // remainder, 150021 - 130944 = 19077 bytes.
    EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>>{
                            {0, 150021}, {65472, 150021}, {130944, 150021}, {150021, 150021}}));
    // Masking leaves the owner's bits out of the comparison: the file must not be readable by
    // group or others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());
}

TEST_F(MockClient, PacedDownloadTakesItsChunkDelays) {
    MockDashClient demo(MockDashData::device(), MockDashData::sessions(), false, 0.08, clock);
    int reports = 0;
    auto task =
        demo.download(MockDashData::sessions()[0].session, [&](qint64, qint64) { ++reports; });
    const double waited = drive(clock, task);
    EXPECT_EQ(readFile(result(task)), MockDashData::sessions()[0].xrz);
    // One report at zero and one for each of 19 chunks; the unpaced client sends the same file in
    // three.
    EXPECT_EQ(reports, 1 + 19);
    // drive returns the simulated seconds waited, one delay per chunk: 19 * 0.08 = 1.52. The
    // tolerance absorbs rounding as the delays add up.
    EXPECT_NEAR(waited, 19 * 0.08, 1e-9);
}

TEST_F(MockClient, ScriptedFailuresAndUnknownFiles) {
    client.failNextDownloads(2);
    auto first = client.download(MockDashData::sessions()[1].session, {});
    EXPECT_EQ(failureOf(first), DashError::connectionClosed());
    DashSession unknown;
    unknown.fileName = "x.xrz";
    // One scripted failure is still pending here, yet the unknown name decides which error is
    // reported.
    auto missing = client.download(unknown, {});
    EXPECT_EQ(failureOf(missing), DashError::fileNotFound("x.xrz"));  // and uses up one
    auto third = client.download(MockDashData::sessions()[1].session, {});
    EXPECT_FALSE(result(third).isEmpty());
}

TEST_F(MockClient, GreetingRecordingSessionsAndLapTimes) {
    auto info = client.deviceInfo();
    EXPECT_EQ(result(info).stcpVersion, 9);
    client.setHelloFails(true);
    auto failed = client.deviceInfo();
    // A failed greeting does not fail deviceInfo; the result comes back with stcpVersion empty.
    EXPECT_FALSE(result(failed).stcpVersion);
    client.setHelloFails(false);
    client.setRecording(true);
    auto recording = client.isRecording();
    EXPECT_TRUE(result(recording));

    const MockSessionSpec extra("b_0001.xrz", "15/01/2025", "10:00:00", "T", 50000, 3, 100, 9);
    client.addSession(extra);
    auto list = client.listSessions();
    const auto sessions = result(list);
    ASSERT_EQ(sessions.size(), 5);
    // An added session goes to the front of the list, ahead of the four samples.
    EXPECT_EQ(sessions.first(), extra.session);

    EXPECT_EQ(client.lapTimesMs(extra.session, std::nullopt), extra.lapTimesMs);
    DashSession resized = extra.session;
    // The name alone does not identify a session: a size one byte off yields no lap times.
    resized.size += 1;
    EXPECT_FALSE(client.lapTimesMs(resized, std::nullopt));
}

TEST(MockTelemetry, OneLapSession) {
    const XRKSession s = MockTelemetry::session(1, 0);
    ASSERT_EQ(s.laps.size(), 1u);
    // A single lap is the out lap, although it is also the last one.
    EXPECT_EQ(s.laps[0].kind, XRKLap::Kind::out);
    EXPECT_EQ(s.laps[0].start, 0);
    EXPECT_EQ(s.time, "14:32:10");
    EXPECT_EQ(s.driver, "Piloto Demo");
    const TelemetryChannel* rpm = s.channel("RPM");
    ASSERT_TRUE(rpm);
    EXPECT_EQ(rpm->values.size(), s.gps.size());
    const TelemetryChannel* temp = s.channel("LogT");
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->values, (std::vector<double>{31.0, 34.0}));
    EXPECT_EQ(temp->unit, "°C");
    EXPECT_GT(s.channels.size(), 2u);  // the GPS-derived channels follow
    // About 1,169 m of track: the lap's distance from the speed samples.
    double metres = 0;
    for (std::size_t i = 1; i < s.gps.size(); ++i) {
        // Each step takes the speed at its start times the time to the next sample, with a floor
        // of 1.0 on the speed.
        metres += std::max(1.0, s.gps[i - 1].speed) * (s.gps[i].t - s.gps[i - 1].t);
    }
    EXPECT_NEAR(metres, 1169, 15);
    // Plain arithmetic that calls no telemetry code: it pins this platform's cosine to within a
    // few units in the last place.
    EXPECT_DOUBLE_EQ(111320 * std::cos(23.55 * M_PI / 180), 102048.35212483995);
}

TEST(MockTelemetry, LapKindsAndVariants) {
    const XRKSession s = MockTelemetry::session(3, 1);
    ASSERT_EQ(s.laps.size(), 3u);
    EXPECT_EQ(s.laps[0].kind, XRKLap::Kind::out);
    EXPECT_EQ(s.laps[1].kind, XRKLap::Kind::timed);
    EXPECT_EQ(s.laps[2].kind, XRKLap::Kind::in);
    EXPECT_EQ(s.laps[1].start, s.laps[0].end);
    EXPECT_EQ(s.time, "16:05:42");
    // Deterministic (the derived channels may hold NaN gaps, so compare what is ours).
    const XRKSession again = MockTelemetry::session(3, 1);
    EXPECT_EQ(again.gps, s.gps);
    EXPECT_EQ(again.laps, s.laps);
    EXPECT_EQ(again.channels[0], s.channels[0]);
}

// Fault: a large variant drove the pace factor to zero or below (an infinite sample count).
TEST(MockTelemetry, PaceFactorIsClampedForLargeVariants) {
    EXPECT_DOUBLE_EQ(MockTelemetry::paceFactor(1, 0), 0.93);
    EXPECT_DOUBLE_EQ(MockTelemetry::paceFactor(2, 0), 1.0);
    EXPECT_DOUBLE_EQ(MockTelemetry::paceFactor(1, 1), 1.0 - 0.004);
    // Taking 0.004 off 300 times would remove 1.2, more than the whole factor, so the floor of 0.5
    // applies.
    EXPECT_DOUBLE_EQ(MockTelemetry::paceFactor(1, 300), 0.5);
    EXPECT_DOUBLE_EQ(MockTelemetry::paceFactor(1, 100000), 0.5);
    const XRKSession slow = MockTelemetry::session(1, 100000);
    const XRKSession normal = MockTelemetry::session(1, 0);
    ASSERT_EQ(slow.laps.size(), 1u);
    EXPECT_TRUE(std::isfinite(slow.laps[0].end));
    // Half the pace takes about twice as long, so a limit of three times the samples leaves margin
    // and still catches a runaway count.
    EXPECT_LT(slow.gps.size(), 3 * normal.gps.size());
}
