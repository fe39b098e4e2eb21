// The AiM client against the simulated dash engine over the loopback transport, on the fake
// clock: torn reads, every firmware quirk, the exact acknowledgements, one connection at a time,
// retries and their log lines, the temporary file, device information.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "dash/AiMDashClient.h"
#include "dash/MockDashEngine.h"
#include "devices/TempDownloads.h"
#include "faulty_stream.h"

using namespace zavora;
using namespace dash_test;

namespace {

// Shared by the tests below. The fake clock must be the one given to the client, since drive() can
// only move time that the client waits on through it. The private folders keep .part files
// countable and apart from the user's own.
struct ClientFixture : ::testing::Test {
    FakeClock clock;
    PrivateTemp temp;

    // Meant for downloads expected to succeed: result() rethrows a failure, so tests that expect
    // one keep the task and use failureOf() instead. The returned file stays on disk and is the
    // caller's to remove. A null progress list drops the reports.
    QString download(AiMDashClient& client, const DashSession& s,
                     QList<std::pair<qint64, qint64>>* progress = nullptr) {
        auto task = client.download(s, [progress](qint64 done, qint64 total) {
            if (progress) progress->append({done, total});
        });
        // Must come before result(), which runs only the event loop in real time. A task asleep on
        // the fake clock would never wake there and would fail after 30 s.
        drive(clock, task);
        return result(task);
    }
};

using Client = ClientFixture;

// Valid for 0 to 3, as the demo engine lists four sessions. Tests lean on particular entries: 0 is
// the 150,021-byte file that needs three chunks, 2 is named a_0002.xrz.
const MockSessionSpec& sample(int i) { return MockDashData::sessions()[i]; }

}  // namespace

// A frame has a 12-byte header and an 8-byte trailer. Pieces of 5 and 7 bytes do not divide the
// header, so reads end in the middle of headers, payloads and trailers; 65536 gives large reads
// for comparison.
TEST_F(Client, ListsAndDownloadsEverySampleWithReadsTornIntoSmallPieces) {
    for (qint64 piece : {1, 5, 7, 65536}) {
        SCOPED_TRACE(piece);
        auto engine = demoEngine();
        AiMDashClient client(testConfig(), DashTransport::loopback(engine, piece), clock);
        auto list = client.listSessions();
        drive(clock, list);
        QList<DashSession> expected;
        for (const auto& s : MockDashData::sessions()) expected << s.session;
        ASSERT_EQ(result(list), expected);
        // Piece size 1 over 150 kB is slow; the others take every sample.
        const int count = piece == 1 ? 1 : 4;
        // Goes from the last entry to the first, so the single download made with piece size 1 is
        // sample 3 and not the long sample 0.
        for (int i = 0; i < count; ++i) {
            const QString path = download(client, sample(3 - i).session);
            EXPECT_EQ(readFile(path), sample(3 - i).xrz);
            QFile::remove(path);
        }
        // Checked while the client is still alive: it must have closed its connections by itself,
        // not through its destructor.
        EXPECT_EQ(engine->activeConnections(), 0);
    }
}

// The configuration has no retry delays, so each quirk has to be handled on the first attempt.
// With delays, a failed first attempt could hide behind a later good one.
TEST_F(Client, EveryQuirkStillDownloads) {
    struct Case {
        const char* name;
        MockDashQuirks quirks;
    };
    std::vector<Case> cases;
    // Each case starts from default quirks, so it turns on just what its setter names and a
    // failure points at that quirk.
    auto add = [&](const char* name, auto set) {
        MockDashQuirks q;
        set(q);
        cases.push_back({name, q});
    };
    add("helloEchoFrame", [](MockDashQuirks& q) { q.helloEchoFrame = true; });
    add("listRawCSV", [](MockDashQuirks& q) { q.listRawCSV = true; });
    add("readSingleHeader", [](MockDashQuirks& q) { q.readSingleHeader = true; });
    add("readSingleHeaderNoTotal", [](MockDashQuirks& q) { q.readSingleHeaderNoTotal = true; });
    add("readSecondHeaderAfterAck", [](MockDashQuirks& q) { q.readSecondHeaderAfterAck = true; });
    add("readHeadersNoTotal", [](MockDashQuirks& q) { q.readHeadersNoTotal = true; });
    add("headersWithoutEcho", [](MockDashQuirks& q) { q.headersWithoutEcho = true; });
    // Quirks of the hello, the list, the second header and the echo together, to show that
    // handling one does not upset another. The single-header and no-total variants run in their
    // own cases above.
    add("all but silence", [](MockDashQuirks& q) {
        q.helloEchoFrame = q.listRawCSV = q.readSecondHeaderAfterAck = q.headersWithoutEcho = true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (qint64 piece : {5, 7, 65536}) {
            auto engine = demoEngine(c.quirks);
            AiMDashClient client(testConfig({}), DashTransport::loopback(engine, piece), clock);
            QList<std::pair<qint64, qint64>> progress;
            const QString path = download(client, sample(0).session, &progress);
            EXPECT_EQ(readFile(path), sample(0).xrz);
            // The last report must have done equal to total, also in the cases whose headers carry
            // no total; there the total has to come from the listed size. At least one report is
            // needed, as last() may not be called on an empty list.
            EXPECT_EQ(progress.last(), (std::pair<qint64, qint64>{150021, 150021}));
            QFile::remove(path);
        }
    }
}

// The default configuration has two retry delays, 2 s and 4 s, which makes three attempts. A
// timeout counts as worth retrying, and the last attempt's error is the one the caller gets.
TEST_F(Client, ReadSilentRunsIntoTheFirstHeaderDeadlineOnEveryAttempt) {
    LogCapture log;
    auto engine = demoEngine(MockDashQuirks{.readSilent = true});
    AiMDashClient client(testConfig(), DashTransport::loopback(engine, 65536), clock);
    auto task = client.download(sample(0).session, {});
    drive(clock, task);
    EXPECT_EQ(failureOf(task), DashError::timeout());
    int reads = 0;
    // Only the read commands are counted, because the engine also records the listing that goes
    // before a read. Three reads are the first attempt plus two retries.
    for (const auto& c : engine->receivedCommands()) reads += c == AiMProtocol::readFile;
    EXPECT_EQ(reads, 3);
    // A failed attempt must remove its own partial file; with three attempts, up to three could
    // pile up here.
    EXPECT_TRUE(temp.partFiles().isEmpty());
    // One line for each wait, not for each attempt: three attempts have two waits between them.
    // The text gives the retry's number, the number of retries and the delay written by
    // secondsText().
    const QStringList retries = log.containing("retry ");
    ASSERT_EQ(retries.size(), 2);
    EXPECT_TRUE(retries[0].startsWith("retry 1/2 em 2.0 s após: ")) << retries[0].toStdString();
    EXPECT_TRUE(retries[1].startsWith("retry 2/2 em 4.0 s após: "));
    EXPECT_EQ(log.containing("sem mais tentativas: ").size(), 1);
}

TEST_F(Client, ExactAcknowledgementsOfADownload) {
    auto engine = demoEngine();
    AiMDashClient client(testConfig(), DashTransport::loopback(engine, 65536), clock);
    // The 150,021 bytes arrive as 65,472 + 65,472 + 19,077. Each acknowledgement holds the count
    // of bytes received so far, not the size of the last chunk.
    const QString path = download(client, sample(0).session);
    // The list's acknowledgement 0, then the file's: 0, 65,472, 130,944; the last chunk (19,077
    // bytes) completes the file and is not acknowledged.
    EXPECT_EQ(engine->receivedAcks(), (QList<std::uint32_t>{0, 0, 65472, 130944}));
    // The list comes first even for a single download, since the client takes the expected size
    // from it. The hello is not recorded as a command.
    EXPECT_EQ(engine->receivedCommands(),
              (QList<AiMProtocol::Command>{AiMProtocol::listSessions, AiMProtocol::readFile}));
    EXPECT_EQ(QFileInfo(path).size(), 150021);
}

TEST_F(Client, TemporaryFileIsNamedAndPrivate) {
    auto engine = demoEngine();
    AiMDashClient client(testConfig(), DashTransport::loopback(engine, 65536), clock);
    const QString path = download(client, sample(2).session);
    const QFileInfo info(path);
    // In the program's own download folder, not the shared temporary folder.
    EXPECT_EQ(info.absolutePath(), TempDownloads::ownFolder());
    EXPECT_NE(info.absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
    // The name is a fixed prefix, a random UUID in lower case, the session's file name and
    // ".part". The UUID keeps two downloads of one session apart; partFiles() finds files by the
    // prefix and the ending.
    EXPECT_TRUE(
        QRegularExpression("^zavora-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}-"
                           "a_0002\\.xrz\\.part$")
            .match(info.fileName())
            .hasMatch())
        << info.fileName().toStdString();
    // Keeps only the read and write bits of group and others and expects none of them set. The
    // owner's bits are left out of the check.
    EXPECT_EQ(info.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions());
}

// Three operations are started before any is driven, so all are pending at once. The client has to
// queue them itself; the engine only records how many connections were open together.
TEST_F(Client, AtMostOneConnectionUnderAConcurrentListAndDownload) {
    auto engine = demoEngine();
    FaultyTransport transport{engine, clock};
    transport.fault = Fault::yieldEachRead;  // every read suspends, so the two would interleave
    AiMDashClient client(testConfig(), transport.make(), clock);
    auto list = client.listSessions();
    auto download = client.download(sample(1).session, {});
    auto info = client.deviceInfo();
    // Driving one task also moves the others, as they share the event loop and the clock. The
    // order of these calls does not decide the order in which the client serves them.
    drive(clock, list);
    drive(clock, download);
    drive(clock, info);
    EXPECT_EQ(result(list).size(), 4);
    EXPECT_EQ(readFile(result(download)), sample(1).xrz);
    EXPECT_EQ(result(info).stcpVersion, 9);
    // Three connects with a maximum of one open at a time: each operation had its own connection
    // and waited for the one before it to close.
    EXPECT_EQ(*transport.connects, 3);
    EXPECT_EQ(engine->maxConcurrentConnections(), 1);
    EXPECT_EQ(engine->activeConnections(), 0);
}

TEST_F(Client, NoRetryWithoutDelaysAndNoneForFailuresANewAttemptCannotCure) {
    auto engine = demoEngine(MockDashQuirks{.readSilent = true});
    AiMDashClient once(testConfig({}), DashTransport::loopback(engine, 65536), clock);
    auto task = once.download(sample(0).session, {});
    // The loopback transport is given no clock, so the silent read's timeout costs no fake time.
    // Any time measured here would be a retry delay.
    EXPECT_DOUBLE_EQ(drive(clock, task), 0);
    EXPECT_EQ(failureOf(task), DashError::timeout());

    // A session the dash does not have, with no size: an empty transfer, fileNotFound, once.
    auto plain = demoEngine();
    AiMDashClient client(testConfig(), DashTransport::loopback(plain, 65536), clock);
    DashSession missing;
    missing.fileName = "nada.xrz";
    auto gone = client.download(missing, {});
    EXPECT_DOUBLE_EQ(drive(clock, gone), 0);
    EXPECT_EQ(failureOf(gone), DashError::fileNotFound("nada.xrz"));
    // One list and one read make a single attempt. This client does have retry delays, so a retry
    // would show both as more commands and as fake time above 0.
    EXPECT_EQ(plain->receivedCommands().size(), 2);
    EXPECT_TRUE(temp.partFiles().isEmpty());
}

TEST_F(Client, InvalidNameFailsBeforeAnyConnection) {
    auto engine = demoEngine();
    // Used here for its connect counter; no fault is set.
    FaultyTransport transport{engine, clock};
    AiMDashClient client(testConfig(), transport.make(), clock);
    DashSession bad;
    // The slashes break the file-name rule. The name would otherwise end up in the path sent to
    // the dash and in the local .part name, so it has to be refused before either is built.
    bad.fileName = "../../etc/passwd";
    auto task = client.download(bad, {});
    drive(clock, task);
    EXPECT_EQ(failureOf(task), DashError::invalidFileName("../../etc/passwd"));
    EXPECT_EQ(*transport.connects, 0);
}

TEST_F(Client, ListedSizeIsTheExpectedSizeAndAMissingSessionUsesItsOwn) {
    // Headers without totals: only the expected size tells how much to read.
    auto engine = demoEngine(MockDashQuirks{.readHeadersNoTotal = true});
    AiMDashClient client(testConfig({}), DashTransport::loopback(engine, 65536), clock);
    DashSession stale = sample(1).session;
    stale.size = 5;  // the dash now lists it with its real size
    // With the stale size of 5 and no total in the headers, the client would take the file as
    // complete far too early. The full content shows that the fresh listing replaced the caller's
    // value.
    EXPECT_EQ(readFile(download(client, stale)), sample(1).xrz);

    // Not in the list (another name on a one-session engine): its own size is used.
    MockSessionSpec renamed = sample(3);
    renamed.session.fileName = "b_0001.xrz";
    auto other = std::make_shared<MockDashEngine>(QList<MockSessionSpec>{sample(2)},
                                                  MockDashData::discoveryReply(),
                                                  MockDashQuirks{.readHeadersNoTotal = true});
    AiMDashClient second(testConfig({}), DashTransport::loopback(other, 65536), clock);
    DashSession own = sample(2).session;
    own.size = 100;  // listed under its name with the real size: the listed size wins
    // Had the caller's 100 bytes been used, the result would be shorter: these headers give no
    // total that could correct it.
    EXPECT_EQ(readFile(download(second, own)).size(), sample(2).xrz.size());
}

TEST_F(Client, IsRecordingIsAlwaysFalseWithoutTraffic) {
    FaultyTransport transport{demoEngine(), clock};
    AiMDashClient client(testConfig(), transport.make(), clock);
    auto task = client.isRecording();
    // There is no drive() before this, so the fake clock never moves: the answer may not depend on
    // any timer or network wait.
    EXPECT_FALSE(result(task));
    EXPECT_EQ(*transport.connects, 0);
}

TEST_F(Client, DeviceInfoFromTheProbeOrTheKnownReply) {
    auto engine = demoEngine();
    // Clients made from this one transport share its counters, so the probe count below adds up
    // over all three clients.
    FaultyTransport transport{engine, clock};
    AiMDashClient probed(testConfig(), transport.make(), clock);
    auto info = probed.deviceInfo();
    drive(clock, info);
    const DeviceInfo got = result(info);
    EXPECT_EQ(got.name, "Demo7");
    EXPECT_EQ(got.serial, 6013123u);
    EXPECT_EQ(got.firmware, "1.10.4");
    EXPECT_EQ(got.wifiConfigName, "AiM-MYC6-6013123");
    EXPECT_EQ(got.model, DeviceModel::myChron6);
    EXPECT_EQ(got.host, "10.0.0.1");
    // The version comes from the hello exchange on a connection, not from the discovery reply; the
    // unreachable case further down has the reply and no version.
    EXPECT_EQ(got.stcpVersion, 9);
    EXPECT_EQ(*transport.probes, 1);

    AiMClientConfig known = testConfig();
    known.discovered = MockDashData::discoveryReply();
    // Contradicts the reply on purpose, whose identifier says MYC6: the result can only be
    // myChron5 if the hint wins over the reply.
    known.modelHint = DeviceModel::myChron5;
    AiMDashClient hinted(known, transport.make(), clock);
    auto second = hinted.deviceInfo();
    drive(clock, second);
    EXPECT_EQ(result(second).model, DeviceModel::myChron5);
    EXPECT_EQ(*transport.probes, 1);  // no probe with a known reply

    // An unknown hint counts as no hint, so the model is worked out from the reply again.
    known.modelHint = DeviceModel::unknown;
    AiMDashClient unknownHint(known, transport.make(), clock);
    auto third = unknownHint.deviceInfo();
    drive(clock, third);
    EXPECT_EQ(result(third).model, DeviceModel::myChron6);
}

namespace {

QCoro::Task<std::unique_ptr<ByteStream>> refuse(QString, quint16, double, std::stop_token) {
    throw DashError::connectionFailed("recusada");
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call itself instead of being stored in the task and rethrown where the task is awaited.
    co_return std::unique_ptr<ByteStream>();
}
QCoro::Task<std::optional<QByteArray>> silentProbe(QString, quint16, double) {
    co_return std::nullopt;
}

}  // namespace

// Three outcomes of a refused connection: the plain error when nothing is known, partial
// information when a discovery reply is at hand, and notFound when the configuration asks for it.
TEST_F(Client, UnreachableDash) {
    DashTransport nothing{refuse, silentProbe};
    AiMDashClient client(testConfig({}), nothing, clock);
    auto info = client.deviceInfo();
    drive(clock, info);
    EXPECT_EQ(failureOf(info), DashError::connectionFailed("recusada"));

    AiMClientConfig withReply = testConfig({});
    withReply.discovered = MockDashData::discoveryReply();
    AiMDashClient known(withReply, nothing, clock);
    auto partial = known.deviceInfo();
    drive(clock, partial);
    const DeviceInfo got = result(partial);
    EXPECT_EQ(got.name, "Demo7");
    // Empty rather than 0: no handshake took place, so there is no version to report, and the
    // refused connection does not fail the whole request.
    EXPECT_FALSE(got.stcpVersion);

    // The default configuration has retry delays, so the zero wait below proves that notFound ends
    // the operation at once.
    AiMClientConfig fallback = testConfig();
    fallback.notFoundIfUnreachable = true;
    AiMDashClient accessPoint(fallback, nothing, clock);
    auto list = accessPoint.listSessions();
    EXPECT_DOUBLE_EQ(drive(clock, list), 0);  // notFound is not retried
    EXPECT_EQ(failureOf(list), DashError::notFound());
}

TEST_F(Client, HandshakeFailureIsRetried) {
    auto engine = demoEngine();
    auto connects = std::make_shared<int>(0);
    DashTransport mute;
    Clock* c = &clock;
    // This outer lambda is no coroutine; it counts the call and returns the inner one's task. The
    // inner one takes the clock as a parameter because parameters are copied into the coroutine's
    // frame, while captures would live in a lambda object that is destroyed as soon as the call
    // returns.
    mute.connect = [connects, c](QString, quint16, double,
                                 std::stop_token) -> QCoro::Task<std::unique_ptr<ByteStream>> {
        ++*connects;
        return [](Clock* c) -> QCoro::Task<std::unique_ptr<ByteStream>> {
            // With no steps scripted, each receive sleeps on the fake clock for the reader's whole
            // timeout and then throws a timeout.
            co_return std::make_unique<ScriptedStream>(*c);  // never answers
        }(c);
    };
    mute.probeUDP = silentProbe;
    AiMDashClient client(testConfig({0.5}), mute, clock);
    auto list = client.listSessions();
    const double waited = drive(clock, list);
    EXPECT_EQ(failureOf(list), DashError::handshakeFailed());
    EXPECT_EQ(*connects, 2);
    // Two attempts that each wait out the 10 s handshake, with the one 0.5 s delay between them:
    // 20.5 s. The timeout reaches the caller as handshakeFailed.
    EXPECT_DOUBLE_EQ(waited, 10 + 0.5 + 10);
}

TEST(TempFiles, NameWithoutCreatingAnything) {
    PrivateTemp temp;
    const QString a = TempFiles::makePartURL("x.xrz");
    // In the program's own download folder under the user's cache, never the shared TMPDIR.
    EXPECT_TRUE(a.startsWith(temp.cache() + "/velmora/downloads/")) << a.toStdString();
    EXPECT_TRUE(a.startsWith(TempDownloads::ownFolder() + "/zavora-")) << a.toStdString();
    EXPECT_NE(QFileInfo(a).absolutePath(), temp.path());
    EXPECT_TRUE(a.endsWith("-x.xrz.part"));
    // The same session name twice gives two paths, so parallel or repeated downloads never write
    // to one file.
    EXPECT_NE(a, TempFiles::makePartURL("x.xrz"));
    EXPECT_TRUE(temp.partFiles().isEmpty());
    // The folder is the user's only.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The execute bits are in the mask because on a folder they grant entry to it.
    EXPECT_EQ(QFileInfo(TempDownloads::ownFolder()).permissions() & others, QFile::Permissions());
}

// What programs that are gone left in the download folder goes at start-up; a running program's
// folder (its lock held) and this program's own stay.
TEST(TempFiles, ThePurgeRemovesOnlyWhatEndedProgramsLeft) {
    PrivateTemp temp;
    const QString root = TempDownloads::root();
    const QString mine = TempDownloads::ownFolder();
    // A failed ASSERT only leaves this lambda, not the test, so the checks further down would
    // still run after a file could not be made.
    const auto put = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    put(mine + "/zavora-1-a_0001.xrz.part");
    put(root + "/morto/zavora-2-a_0107.xrz.part");  // a program killed mid-download
    // The lock file exists but nobody holds its lock. What marks a folder as in use is the held
    // lock, not the presence of the file.
    put(root + "/morto/.lock");
    put(root + "/solto.part");
    put(root + "/vivo/zavora-3-a_0200.xrz.part");
    // Another running program holds its folder's lock.
    const QByteArray lock = QFile::encodeName(root + "/vivo/.lock");
    // flock() belongs to the open file description, so this separate open conflicts with one made
    // by purge() even inside the same process. That lets the test play another program. LOCK_NB
    // makes a conflict fail at once instead of hanging.
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    // An ended program's folder counts as one whatever it holds, and the loose file as one.
    EXPECT_EQ(TempDownloads::purge(), 2);
    EXPECT_FALSE(QFileInfo::exists(root + "/morto"));
    EXPECT_FALSE(QFileInfo::exists(root + "/solto.part"));
    EXPECT_TRUE(QFileInfo::exists(root + "/vivo/zavora-3-a_0200.xrz.part"));
    EXPECT_TRUE(QFileInfo::exists(mine + "/zavora-1-a_0001.xrz.part"));
    ::close(fd);
    // Once that program is gone, its folder goes too; quitting removes this program's own.
    EXPECT_EQ(TempDownloads::purge(), 1);
    // Needed as a separate step because neither purge touched this program's own folder. It goes
    // together with the .part file still inside it.
    TempDownloads::removeOwn();
    EXPECT_FALSE(QFileInfo::exists(mine));
}
