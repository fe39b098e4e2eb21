// The Alfano client and finder against simulated loggers: opening with the stored, factory and
// prompted PIN, identification, listing, page-by-page download into a ".alf" that the core reads
// back, retries, the idle disconnect, the finder's cache, two loggers at once, and the text of
// every failure a user can meet.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../qt_print.h"
#include "ScopedTmpDir.h"
#include "alfano/AlfanoFile.h"
#include "alfano/AlfanoFinder.h"
#include "devices/TempDownloads.h"
#include "fixture.h"
#include "link_rig.h"
#include "session/AlfanoReader.h"
#include "support/MemoryPasswordStore.h"

using namespace rig;
using Command = AlfanoProtocol::Command;
using Kind = AlfanoError::Kind;

namespace {

const QString kFactory = AlfanoProtocol::defaultPin;

// Copies the bytes, so the result does not depend on the fixture's buffer, which is often a
// temporary.
QByteArray asQBytes(const fixture::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Filters the record of received frames, keeping their order and repeats, so retries show up as
// equal neighbours.
QList<Command> pagesSent(const SimulatedAlfanoLogger& logger) {
    QList<Command> out;
    for (const Command& c : logger.received())
        if (c.type() == Command::Case::pages) out << c;
    return out;
}

// Call it with a failed outcome: std::rethrow_exception needs a non-null pointer. An exception of
// another type gives an empty text, which then fails the comparison in the test.
QString text(const Outcome<DeviceInfo>& out) {
    try {
        std::rethrow_exception(out.error);
    } catch (const AlfanoError& e) {
        return e.errorDescription();
    } catch (...) {
    }
    return {};
}

// Downloads land in a temporary folder of the test's own.
class AlfanoClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_tmp.isValid()); }

    std::shared_ptr<SimulatedAlfanoLogger> logger(
        const QString& name = QStringLiteral("ALFANO-1A2B"), int sessions = 2) {
        return std::make_shared<SimulatedAlfanoLogger>(loggerConfig(name, sessions));
    }
    // Without the last two arguments the client has no PIN store and nobody to ask, so the factory
    // PIN is its one chance to open. The client works through the rig's central, which is why the
    // tests declare the Rig first and so destroy it last.
    std::unique_ptr<AlfanoClient> client(Rig& r, const SimulatedAlfanoLogger& l,
                                         std::shared_ptr<WiFiPasswordStore> pins = {},
                                         AlfanoClient::AskPin ask = {}) {
        return std::make_unique<AlfanoClient>(l.id(), l.name(), std::move(pins), std::move(ask),
                                              *r.ble);
    }
    // What a download of stored session `k` must give.
    static QByteArray expectedContainer(const SimulatedAlfanoLogger& l, int k) {
        // Built from what the simulator holds, not from what was sent, so a byte lost, repeated or
        // moved on the way makes the comparison fail.
        const SimulatedAlfanoLogger::Stored s = l.sessions().at(k);
        return AlfanoFile::encode(s.entry, s.sectors, s.data);
    }

    // m_tmp holds the copies a test makes itself, while m_cache redirects the cache folder under
    // which the downloads land.
    velmora_test::ScopedTmpDir m_tmp;
    velmora_test::ScopedCacheDir m_cache;
};

}  // namespace

// ---- opening ----

TEST_F(AlfanoClientTest, OpensWithTheStoredPin) {
    auto l = logger();
    l->setPin(QStringLiteral("123456"));
    auto pins = std::make_shared<MemoryPasswordStore>();
    // The PIN comes first and the key second. The key is the logger's name, not its Bluetooth id.
    pins->set(QStringLiteral("123456"), l->name());
    Prompter prompter;
    Rig r({l});
    auto c = client(r, *l, pins, prompter.fn());
    r.value(c->deviceInfo());
    EXPECT_EQ(opens(*l), QStringList({QStringLiteral("123456")}));
    // A stored PIN that is accepted must not bother the user, and the store is left as it was.
    EXPECT_TRUE(prompter.calls.isEmpty());
    EXPECT_EQ(pins->get(l->name()), QStringLiteral("123456"));
    // Connect, open, identify, in that order.
    ASSERT_GE(l->received().size(), 2);
    EXPECT_EQ(l->received()[1], Command::identify());
}

TEST_F(AlfanoClientTest, OpensWithTheFactoryPinWhenNoneIsStored) {
    auto l = logger();
    auto pins = std::make_shared<MemoryPasswordStore>();
    Rig r({l});
    auto c = client(r, *l, pins);
    r.value(c->deviceInfo());
    EXPECT_EQ(opens(*l), QStringList({kFactory}));
    // The factory PIN is accepted but not saved, so an entry in the store means a PIN that differs
    // from it.
    EXPECT_EQ(pins->get(l->name()), std::nullopt);
}

TEST_F(AlfanoClientTest, AsksForThePinAndStoresTheAcceptedOne) {
    auto l = logger();
    l->setPin(QStringLiteral("654321"));
    auto pins = std::make_shared<MemoryPasswordStore>();
    Prompter prompter{{QStringLiteral("654321")}};
    Rig r({l});
    auto c = client(r, *l, pins, prompter.fn());
    r.value(c->deviceInfo());
    // With nothing stored, the factory PIN is tried silently before the user is asked, so a
    // refused open comes ahead of the typed one.
    EXPECT_EQ(opens(*l), QStringList({kFactory, QStringLiteral("654321")}));
    ASSERT_EQ(prompter.calls.size(), 1);
    // The flag tells the prompt that an earlier typed answer was wrong. It is still false here
    // although the factory PIN was refused, because the user has typed nothing yet.
    EXPECT_EQ(prompter.calls[0], std::make_pair(l->name(), false));
    EXPECT_EQ(pins->get(l->name()), QStringLiteral("654321"));
}

TEST_F(AlfanoClientTest, ARefusedStoredPinIsForgottenAndTheFactoryPinStoresNothing) {
    auto l = logger();
    auto pins = std::make_shared<MemoryPasswordStore>();
    pins->set(QStringLiteral("111111"), l->name());
    Prompter prompter{{kFactory}};
    Rig r({l});
    auto c = client(r, *l, pins, prompter.fn());
    r.value(c->deviceInfo());
    // After a stored PIN is refused the user is asked straight away. The factory PIN in this list
    // is the typed answer, not an automatic attempt, as the single prompt below confirms.
    EXPECT_EQ(opens(*l), QStringList({QStringLiteral("111111"), kFactory}));
    EXPECT_EQ(prompter.calls.size(), 1);
    // Two rules meet here: the refused 111111 is removed, and the accepted answer is not saved
    // because it equals the factory PIN.
    EXPECT_EQ(pins->get(l->name()), std::nullopt);
}

TEST_F(AlfanoClientTest, ATypedPinThatIsNotSixDigitsIsNeverSent) {
    auto l = logger();
    l->setPin(QStringLiteral("654321"));
    // The first answer is one digit short, and the second has the right length but contains a
    // letter. Each leads to a new prompt without a frame to the logger.
    Prompter prompter{
        {QStringLiteral("12345"), QStringLiteral("12a456"), QStringLiteral("654321")}};
    Rig r({l});
    auto c = client(r, *l, std::make_shared<MemoryPasswordStore>(), prompter.fn());
    r.value(c->deviceInfo());
    EXPECT_EQ(opens(*l), QStringList({kFactory, QStringLiteral("654321")}));
    ASSERT_EQ(prompter.calls.size(), 3);
    EXPECT_FALSE(prompter.calls[0].second);
    EXPECT_TRUE(prompter.calls[1].second);
    // The flag is true from the second prompt on, even though the logger itself has not refused a
    // typed PIN: failing the six-digit check counts as a wrong answer.
    EXPECT_TRUE(prompter.calls[2].second);
}

TEST_F(AlfanoClientTest, NoPromptACancelledPromptOrAnEmptyAnswerRejectThePin) {
    struct Case {
        const char* name;
        bool prompt;
        std::optional<QString> answer;
    };
    for (const Case& k : {Case{"sem pedido", false, std::nullopt},
                          Case{"cancelado", true, std::nullopt}, Case{"vazio", true, QString()}}) {
        auto l = logger();
        l->setPin(QStringLiteral("654321"));
        Prompter prompter{{k.answer}};
        Rig r({l});
        // An empty function stands for a client without a prompt. It must end in the same error as
        // a prompt that was cancelled or left blank.
        auto c = client(r, *l, {}, k.prompt ? prompter.fn() : AlfanoClient::AskPin());
        const auto out = r.finish(c->deviceInfo());
        EXPECT_EQ(out.alfano(), Kind::pinRejected) << k.name;
        EXPECT_EQ(text(out), QStringLiteral("PIN do Alfano não informado ou incorreto.")) << k.name;
        // One open and no more: a missing answer ends the operation and does not start another
        // attempt with the factory PIN.
        EXPECT_EQ(opens(*l), QStringList({kFactory})) << k.name;
    }
}

TEST_F(AlfanoClientTest, AfterARejectedOpenTheNextOperationOpensAgainOnTheSameLink) {
    auto l = logger();
    l->setPin(QStringLiteral("654321"));
    // The first answer cancels the prompt of the first operation, and the second serves the prompt
    // of the next operation.
    Prompter prompter{{std::nullopt, QStringLiteral("654321")}};
    Rig r({l});
    auto c = client(r, *l, std::make_shared<MemoryPasswordStore>(), prompter.fn());
    EXPECT_EQ(r.finish(c->deviceInfo()).alfano(), Kind::pinRejected);
    EXPECT_TRUE(r.ble->isConnected(l->id()));
    // The link is up but the logger was never opened on it: the next operation opens it.
    const DeviceInfo info = r.value(c->deviceInfo());
    EXPECT_EQ(info.name, l->name());
    EXPECT_EQ(l->links(), 1);
    // The second operation starts the whole sequence over, factory PIN included, since nothing was
    // stored. Being linked is therefore not taken as being opened.
    EXPECT_EQ(opens(*l), QStringList({kFactory, kFactory, QStringLiteral("654321")}));
}

// ---- identification ----

TEST_F(AlfanoClientTest, IdentifiesByTheSerialNumberOrTheName) {
    struct Case {
        QString name;
        std::optional<QByteArray> serial;
        std::uint32_t expected;
    };
    // The serial number is preferred, and the name is used when there is none. "X9A1B2C3D4" is
    // longer than 32 bits can hold, and its last eight digits give 0xA1B2C3D4. From "ALFANO-1A2B"
    // the part 1A2B is read as hexadecimal: 4096 + 2560 + 32 + 11 = 6699.
    const Case cases[] = {
        {QStringLiteral("ALFANO-1A2B"), QByteArray("00001A2B"), 0x1A2B},
        {QStringLiteral("ALFANO-0001"), QByteArray("X9A1B2C3D4"), 0xA1B2C3D4},
        {QStringLiteral("ALFANO-1A2B"), std::nullopt, 6699},
        // Neither hexadecimal: FNV-1a 64 of the text, magnitude, low 32 bits.
        {QStringLiteral("ALFANO-PISTA"), std::nullopt, 1637464660u},
        {QStringLiteral("ALFANO-0001"), QByteArray("KART-ZZ"), 4102044334u},
    };
    for (const Case& k : cases) {
        SimulatedAlfanoLogger::Config cfg = loggerConfig(k.name, 0);
        cfg.serial = k.serial;
        auto l = std::make_shared<SimulatedAlfanoLogger>(cfg);
        Rig r({l});
        auto c = client(r, *l);
        const DeviceInfo info = r.value(c->deviceInfo());
        EXPECT_EQ(info.serial, k.expected) << k.name.toStdString();
        EXPECT_EQ(info.name, k.name);
        EXPECT_EQ(info.model, DeviceModel::alfano6);
        EXPECT_EQ(info.host, QStringLiteral("bluetooth"));
        // These fields have no source on this logger and must stay empty, so that code shared with
        // other devices does not take them for real values.
        EXPECT_TRUE(info.firmware.isEmpty());
        EXPECT_TRUE(info.wifiConfigName.isEmpty());
        EXPECT_FALSE(info.stcpVersion);
        EXPECT_FALSE(info.deviceInfoLayout);
    }
    EXPECT_EQ(AlfanoClient::serialFor(QString()), 2078137563u);
}

TEST_F(AlfanoClientTest, IsNeverRecordingAndExpectsFiveHundredBytesASecond) {
    auto l = logger();
    Rig r({l});
    auto c = client(r, *l);
    EXPECT_FALSE(r.value(c->isRecording()));
    // The answer is given without sending a command, so asking for the recording state cannot
    // disturb the logger.
    EXPECT_TRUE(l->received().isEmpty());
    EXPECT_EQ(c->bytesPerSecond(), 500.0);
}

// ---- listing ----

TEST_F(AlfanoClientTest, ListsTheSessionsInMemory) {
    auto l = logger();
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    ASSERT_EQ(rows.size(), 2);
    const auto stored = l->sessions();
    DashSession first;
    first.fileName = QStringLiteral("alfano_20261203_100000.alf");
    // The size covers the session's data area from start to end. It leaves out the lap table, and
    // it is also the total that the download progress counts towards.
    first.size = stored[0].end - stored[0].start;
    first.date = QStringLiteral("03/12/2026");
    first.time = QStringLiteral("10:00:00");
    first.laps = 2;
    // Three sectors of 40 × 100 ms: 4 s each, 12,000 ms for the lap.
    first.bestLapMs = 3 * 40 * 100;
    first.driver = QStringLiteral("Piloto");
    first.track = QStringLiteral("Kartodromo Teste");
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[1].fileName, QStringLiteral("alfano_20261204_110500.alf"));
    EXPECT_EQ(rows[1].size, stored[1].end - stored[1].start);
    EXPECT_EQ(rows[1].laps, 3);
}

// A session ends where the next different start begins. Entry 18 gives 8192 − 4096 = 4096 bytes.
// Entries 19 and 20 share a start, and the later one is kept, with 20480 − 8192 = 12288 bytes and
// 3 laps. Entry 22 has no header and gets no row, but its start still marks the end of entry 20.
TEST_F(AlfanoClientTest, ListingLeavesOutWhatDoesNotDecode) {
    SimulatedAlfanoLogger::Config cfg = loggerConfig(QStringLiteral("ALFANO-0001"), 0);
    auto l = std::make_shared<SimulatedAlfanoLogger>(cfg);
    // Entries 18-22: starts 4096, 8192, 8192, an empty slot, 20480 without a header; the write
    // pointer at 24576.
    l->putBlock(15, asQBytes(fixture::alfano_directory(5, 18, 24576)));
    l->putBlock(18, asQBytes(fixture::alfano_entry(4096, 0x100, 1, 61000)));
    l->putBlock(19, asQBytes(fixture::alfano_entry(8192, 0x200, 2, 62000)));
    l->putBlock(20, asQBytes(fixture::alfano_entry(8192, 0x300, 3, 63000)));
    l->putBlock(22, asQBytes(fixture::alfano_entry(20480, 0x400, 4, 64000)));
    fixture::AlfanoHeader h;
    l->putMemory(4096, asQBytes(fixture::alfano_header(h)));
    // Another hour gives the second header its own file name, so the last check can tell which
    // header was read for the row.
    h.hour = 15;
    l->putMemory(8192, asQBytes(fixture::alfano_header(h)));
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].size, 4096);
    EXPECT_EQ(rows[0].laps, 1);
    EXPECT_EQ(rows[1].size, 12288);
    EXPECT_EQ(rows[1].laps, 3);
    EXPECT_EQ(rows[1].fileName, QStringLiteral("alfano_20261216_150500.alf"));
}

TEST_F(AlfanoClientTest, AnUndecodableDirectoryGivesNoRowsAndKeepsTheLastListing) {
    auto l = logger();
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    l->putBlock(15, QByteArray(128, '\0'));  // count 0: not a directory
    // An undecodable directory is an empty list and not an error, since value() expects success.
    EXPECT_TRUE(r.value(c->listSessions()).isEmpty());
    // The rows of the last complete listing still download.
    const QString path = r.value(c->download(rows[1], {}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expectedContainer(*l, 1));
}

// ---- download ----

TEST_F(AlfanoClientTest, DownloadsASessionPageByPageIntoAContainerTheCoreReadsBack) {
    // Twenty bytes is an ordinary piece size, and one byte is the extreme. The file must not
    // depend on how the replies were cut.
    for (int chunk : {20, 1}) {
        auto l = logger();
        l->change([chunk](auto& b) { b.chunk = chunk; });
        Rig r({l});
        auto c = client(r, *l);
        const QList<DashSession> rows = r.value(c->listSessions());
        QList<std::pair<qint64, qint64>> progress;
        const QString path = r.value(c->download(rows[0], [&](qint64 done, qint64 total) {
            progress << std::pair{done, total};
        }));
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("zavora-")));
        EXPECT_TRUE(path.endsWith(QStringLiteral(".alf")));
        // In the program's own download folder (under the user's cache), never the shared TMPDIR.
        EXPECT_EQ(QFileInfo(path).absolutePath(), TempDownloads::ownFolder());
        EXPECT_TRUE(path.startsWith(m_cache.path() + QStringLiteral("/velmora/downloads/")));
        // Private: only the driver reads a session before the library stores it.
        EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                  QFile::ReadOwner | QFile::WriteOwner)
            << Qt::hex << int(QFileInfo(path).permissions());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(bytes, expectedContainer(*l, 0)) << chunk;
        // The core reads it back: two laps of three 4 s sectors.
        const XRKSession session = AlfanoReader::read(path);
        EXPECT_EQ(session.driver, QStringLiteral("Piloto"));
        const auto laps = c->lapTimesMs(rows[0], path);
        ASSERT_TRUE(laps);
        ASSERT_FALSE(laps->isEmpty());
        // Lap times come from the downloaded file through the reader: three sectors of 4 s make
        // 12,000 ms, the same figure as the best lap in the listing.
        for (qint64 ms : *laps) EXPECT_EQ(ms, 12000);
        // Progress only during the data, ending at the whole size.
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), std::make_pair(rows[0].size, rows[0].size));
        // The total stays the same from the first call to the last, so a progress bar does not
        // jump.
        for (const auto& [done, total] : progress) EXPECT_EQ(total, rows[0].size);
    }
}

TEST_F(AlfanoClientTest, ReadsInChunksOfEightPagesWithProgressAfterEach) {
    SimulatedAlfanoLogger::Config cfg = loggerConfig(QStringLiteral("ALFANO-0001"), 0);
    auto l = std::make_shared<SimulatedAlfanoLogger>(cfg);
    // No laps (a 656-byte lap table) and 5,000 data bytes.
    l->putBlock(15, asQBytes(fixture::alfano_directory(1, 18, 0x10000 + 5000)));
    // The session's data starts at 0x10000 and its lap table lies apart from it, at 0x1000. The
    // download therefore reads two separate areas.
    l->putBlock(18, asQBytes(fixture::alfano_entry(0x10000, 0x1000, 0, 0)));
    l->putMemory(0x10000, asQBytes(fixture::alfano_header({})));
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    ASSERT_EQ(rows.size(), 1);
    // No later session marks the end of the last one, so the write pointer does: 0x10000 + 5000
    // less the start.
    EXPECT_EQ(rows[0].size, 5000);
    // With no laps the best lap is absent, not zero, which would look like a real time.
    EXPECT_FALSE(rows[0].bestLapMs);
    l->clearReceived();
    QList<std::pair<qint64, qint64>> progress;
    const QString path = r.value(c->download(rows[0], [&](qint64 done, qint64 total) {
        progress << std::pair{done, total};
    }));
    // The lap table goes first: 656 bytes need 3 pages. The 5,000 data bytes need 20 pages, read
    // as 8 + 8 + 4. Eight pages are 2,048 bytes, or 0x800, which gives the addresses 0x10800 and
    // 0x11000.
    EXPECT_EQ(pagesSent(*l),
              QList<Command>({Command::pages(0x1000, 3), Command::pages(0x10000, 8),
                              Command::pages(0x10800, 8), Command::pages(0x11000, 4)}));
    // The last step is 5,000 and not 5,120, because the padding of the last page is not counted.
    // The lap table read causes no call.
    EXPECT_EQ(progress,
              (QList<std::pair<qint64, qint64>>{{2048, 5000}, {4096, 5000}, {5000, 5000}}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const AlfanoFile::Contents parts = AlfanoFile::decode(f.readAll());
    // Whole pages are read, but both parts are cut to their true length before they are stored:
    // 656 bytes out of 768 here, 5,000 out of 5,120 below.
    EXPECT_EQ(parts.sectors, l->memory(0x1000, 656));
    EXPECT_EQ(parts.data, l->memory(0x10000, 5000));
}

TEST_F(AlfanoClientTest, ADownloadOfASessionTheListingDidNotGiveFails) {
    auto l = logger();
    Rig r({l});
    auto c = client(r, *l);
    DashSession other;
    // The name is that of a session the logger really holds, but this client has not listed
    // anything yet. A download needs the position kept from a listing, so it is refused before any
    // command goes out.
    other.fileName = QStringLiteral("alfano_20261203_100000.alf");
    const auto out = r.finish(c->download(other, {}));
    EXPECT_EQ(out.alfano(), Kind::unknownSession);
    EXPECT_TRUE(l->received().isEmpty());
}

TEST_F(AlfanoClientTest, PageReadsRetryThreeTimesThenFail) {
    // One read is a first attempt plus three retries. Three corrupt replies are survived by the
    // fourth exchange, while a fourth corrupt one uses up the attempts.
    for (int corrupt : {3, 4}) {
        auto l = logger();
        Rig r({l});
        auto c = client(r, *l);
        const QList<DashSession> rows = r.value(c->listSessions());
        l->clearReceived();
        l->change([corrupt](auto& b) { b.corruptPages = corrupt; });
        const auto out = r.finish(c->download(rows[0], {}));
        const QList<Command> sent = pagesSent(*l);
        ASSERT_GE(sent.size(), 4);
        // A retry repeats the identical command, with the same address and page count, so the part
        // of the file being read does not move.
        EXPECT_EQ(sent.mid(0, 4), QList<Command>(4, sent[0])) << "one read, four exchanges";
        if (corrupt == 3) {
            EXPECT_FALSE(out.error);
        } else {
            EXPECT_EQ(out.alfano(), Kind::badChecksum);
            // The failed read was the first of the download, so the total of four also shows that
            // no further read was started.
            EXPECT_EQ(sent.size(), 4);
        }
    }
}

TEST_F(AlfanoClientTest, StrayBytesAheadOfAPageReplyAreCaughtByItsCheck) {
    auto l = logger();
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    l->clearReceived();
    // Three bytes of noise in front of every reply: the link passes the first 257 × n bytes on
    // as they come, the page check refuses them, and the read is tried four times.
    l->change([](auto& b) { b.strayBefore = QByteArray("\x01\x02\x03", 3); });
    const auto out = r.finish(c->download(rows[0], {}));
    // The noise fills the first three places of the reply, and the last three real bytes fall off
    // its end. The length is therefore right, and the check bytes are what reveal the shift.
    EXPECT_EQ(out.alfano(), Kind::badChecksum);
    EXPECT_EQ(pagesSent(*l).size(), 4);
    // Without the noise the same read goes through.
    l->change([](auto& b) { b.strayBefore.clear(); });
    // The earlier failure leaves neither the link nor the listing unusable: the same row downloads
    // again without a new listing.
    const QString path = r.value(c->download(rows[0], {}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expectedContainer(*l, 0));
}

TEST_F(AlfanoClientTest, TheDemoLoggerServesItsTwoSessions) {
    auto l = std::make_shared<SimulatedAlfanoLogger>(SimulatedAlfanoLogger::Config::demo());
    Rig r({l});
    AlfanoFinder finder(std::make_shared<MemoryPasswordStore>(), {}, *r.ble);
    const auto found = r.value(finder.clients(3));
    ASSERT_EQ(found.size(), 1);
    const QList<DashSession> rows = r.value(found[0]->listSessions());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].laps, 6);
    EXPECT_EQ(r.value(found[0]->deviceInfo()).serial, 0x6A1Fu);
}

TEST_F(AlfanoClientTest, LateRepliesNeverCorruptADownload) {
    auto l = logger();
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    l->clearReceived();
    // The first page read's reply comes after its time-out, while the retry runs.
    l->change([](auto& b) { b.replyDelay = 7s; });
    auto download = start(c->download(rows[0], {}));
    // The delay is lifted only after the first command has arrived, so that command's reply is
    // late while the later ones come promptly.
    ASSERT_TRUE(r.until([&] { return l->received().size() == 1; }));
    l->change([](auto& b) { b.replyDelay = {}; });
    ASSERT_TRUE(r.until([&] { return download->done; }));
    ASSERT_FALSE(download->error);
    QFile f(*download->value);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The late bytes may arrive while another exchange is waiting. Whatever they meet there, the
    // file must match byte for byte.
    EXPECT_EQ(f.readAll(), expectedContainer(*l, 0));
}

TEST_F(AlfanoClientTest, StoppingADownloadEndsItBeforeTheNextRead) {
    auto l = logger();
    // Without a delay the download would finish before it could be stopped halfway. One second a
    // reply leaves time to act between frames.
    l->change([](auto& b) { b.replyDelay = 1s; });
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    l->clearReceived();
    std::stop_source stop;
    auto download = start(c->download(rows[0], {}, stop.get_token()));
    // The stop comes while the second read is waiting for its reply, so a third page command would
    // mean the token was not looked at between reads.
    ASSERT_TRUE(r.until([&] { return pagesSent(*l).size() == 2; }));
    stop.request_stop();
    ASSERT_TRUE(r.until([&] { return download->done; }));
    EXPECT_TRUE(download->cancelled());
    EXPECT_EQ(pagesSent(*l).size(), 2);
    EXPECT_TRUE(QDir(m_tmp.path()).entryList(QDir::Files).isEmpty());
    // Checked where downloads really land: a stopped download must not leave a partial ".alf"
    // behind that could be taken for a session.
    EXPECT_TRUE(QDir(TempDownloads::ownFolder()).entryList({QStringLiteral("*.alf")}).isEmpty());
}

TEST_F(AlfanoClientTest, ListingDuringADownloadAnswersFromTheLastListing) {
    auto l = logger();
    l->change([](auto& b) { b.replyDelay = 1s; });
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    auto download = start(c->download(rows[0], {}));
    // The record is not cleared after the listing, so page commands the listing sent count too.
    // The limit is high enough to be sure that the download has begun its own reads.
    ASSERT_TRUE(r.until([&] { return pagesSent(*l).size() >= 3 + 2; }));
    const qsizetype before = l->received().size();
    auto listing = start(c->listSessions());
    drain();
    // The clock has not moved since the listing was asked for, and a reply takes one second. An
    // answer at this point can only come from memory.
    ASSERT_TRUE(listing->done);
    EXPECT_EQ(*listing->value, rows);
    EXPECT_EQ(l->received().size(), before);
    ASSERT_TRUE(r.until([&] { return download->done; }));
    EXPECT_FALSE(download->error);
}

TEST_F(AlfanoClientTest, LapTimesComeOnlyFromAnAlfFile) {
    auto l = logger();
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    const QString path = r.value(c->download(rows[0], {}));
    // The same bytes under two names: the extension decides, in upper or lower case, and the
    // content does not. A ".alf" that does not exist gives no lap times and no exception.
    const QString upper = QDir(m_tmp.path()).filePath(QStringLiteral("SESSAO.ALF"));
    const QString xrk = QDir(m_tmp.path()).filePath(QStringLiteral("sessao.xrk"));
    ASSERT_TRUE(QFile::copy(path, upper));
    ASSERT_TRUE(QFile::copy(path, xrk));
    EXPECT_TRUE(c->lapTimesMs(rows[0], upper));
    EXPECT_EQ(c->lapTimesMs(rows[0], xrk), std::nullopt);
    EXPECT_EQ(c->lapTimesMs(rows[0], std::nullopt), std::nullopt);
    EXPECT_EQ(c->lapTimesMs(rows[0], QDir(m_tmp.path()).filePath(QStringLiteral("x.alf"))),
              std::nullopt);
}

// ---- the link's life ----

TEST_F(AlfanoClientTest, TheLinkDropsSixtySecondsAfterTheLastOperation) {
    auto l = logger();
    Rig r({l});
    auto c = client(r, *l);
    r.value(c->deviceInfo());
    EXPECT_TRUE(c->idleArmed());
    r.clock.advance(59s);
    drain();
    EXPECT_TRUE(r.ble->isConnected(l->id()));
    // A new operation cancels the pending disconnect and arms a fresh one when it ends.
    r.value(c->listSessions());
    // This is 118 s after the first operation. Had its timer not been cancelled by the listing,
    // the link would have dropped at 60 s.
    r.clock.advance(59s);
    drain();
    EXPECT_TRUE(r.ble->isConnected(l->id()));
    // Completes the sixty seconds since the listing ended, which is the moment the fresh timer
    // runs out.
    r.clock.advance(1s);
    drain();
    EXPECT_FALSE(r.ble->isConnected(l->id()));
    // The next operation connects and opens again.
    r.value(c->deviceInfo());
    EXPECT_EQ(l->links(), 2);
    // Closing does not wait for the idle time: it drops the link at once and leaves no timer
    // armed.
    c->close();
    drain();
    EXPECT_FALSE(r.ble->isConnected(l->id()));
    EXPECT_FALSE(c->idleArmed());
}

TEST_F(AlfanoClientTest, TheFinderKeepsOneClientPerLogger) {
    auto a = logger(QStringLiteral("ALFANO-000A"));
    auto b = logger(QStringLiteral("ALFANO-000B"));
    Rig r({a, b});
    AlfanoFinder finder(std::make_shared<MemoryPasswordStore>(), {}, *r.ble);
    const auto first = r.value(finder.clients(3));
    EXPECT_EQ(r.seconds(), 3.0);
    ASSERT_EQ(first.size(), 2);
    // The finder hands out clients by their common device type, so the cast is needed to reach the
    // name. They follow the scan's order by name.
    EXPECT_EQ(std::dynamic_pointer_cast<AlfanoClient>(first[0])->name(), a->name());
    EXPECT_EQ(std::dynamic_pointer_cast<AlfanoClient>(first[1])->name(), b->name());
    const auto second = r.value(finder.clients(3));
    // Shared pointers compare by address, so this asks for the same objects and not for equal
    // ones. A client keeps its listing and its link state, which a new object would lose.
    EXPECT_EQ(second, first);
    // A scan that fails gives no clients, without an error.
    r.sim->setPower(BlePower::poweredOff);
    drain();
    // An empty list is a success here, so a search over several kinds of device can go on when
    // Bluetooth is off.
    EXPECT_TRUE(r.value(finder.clients(3)).isEmpty());
    EXPECT_EQ(AlfanoFinder::pinService, QStringLiteral("com.zavora.alfano"));
}

TEST_F(AlfanoClientTest, TwoLoggersListAndDownloadAtOnce) {
    auto a = logger(QStringLiteral("ALFANO-000A"), 2);
    auto b = logger(QStringLiteral("ALFANO-000B"), 3);
    b->setPin(QStringLiteral("222222"));
    a->change([](auto& x) { x.chunk = 1; });
    auto pins = std::make_shared<MemoryPasswordStore>();
    // Both clients share this store, but just one logger has an entry. The other must open with
    // the factory PIN, so a mix-up of keys would show as a refused open.
    pins->set(QStringLiteral("222222"), b->name());
    Rig r({a, b});
    auto ca = client(r, *a, pins);
    auto cb = client(r, *b, pins);
    // Both operations are started before either is waited for, so their frames overlap in time.
    // One logger also sends single bytes, which keeps its replies arriving in many pieces between
    // those of the other.
    auto la = start(ca->listSessions());
    auto lb = start(cb->listSessions());
    ASSERT_TRUE(r.until([&] { return la->done && lb->done; }));
    ASSERT_FALSE(la->error);
    ASSERT_FALSE(lb->error);
    EXPECT_EQ(la->value->size(), 2);
    EXPECT_EQ(lb->value->size(), 3);
    auto da = start(ca->download(la->value->at(1), {}));
    auto db = start(cb->download(lb->value->at(2), {}));
    ASSERT_TRUE(r.until([&] { return da->done && db->done; }));
    ASSERT_FALSE(da->error);
    ASSERT_FALSE(db->error);
    QFile fa(*da->value), fb(*db->value);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), expectedContainer(*a, 1));
    EXPECT_EQ(fb.readAll(), expectedContainer(*b, 2));
    // One open serves both the listing and the download, because the link stays up and opened
    // between operations.
    EXPECT_EQ(opens(*b), QStringList({QStringLiteral("222222")}));
}

// ---- what the user reads ----

TEST_F(AlfanoClientTest, EveryFailureHasItsText) {
    struct Case {
        const char* name;
        std::function<void(Rig&, SimulatedAlfanoLogger&)> setUp;
        BlePower power;
        QString text;
    };
    // The first four cases fail on the power state before a logger is involved. The other three
    // have Bluetooth on and differ by what the logger does: it stays silent, its UART is broken,
    // or it refuses the PIN. The accented texts are compared whole, so a change of wording must be
    // made here too.
    const Case cases[] = {
        {"desligado",
         {},
         BlePower::poweredOff,
         QStringLiteral("O Bluetooth do computador está desligado.")},
        {"sem permissão",
         {},
         BlePower::unauthorized,
         QStringLiteral(
             "O Velmora não tem permissão de Bluetooth (Configurações do sistema > Bluetooth).")},
        // On Linux a computer without an adapter, or without BlueZ running, is told which.
        {"sem adaptador",
         {},
         BlePower::unsupported,
         QStringLiteral(
             "Nenhum adaptador Bluetooth encontrado. Conecte um adaptador com Bluetooth LE.")},
        {"sem BlueZ",
         {},
         BlePower::serviceMissing,
         QStringLiteral("O serviço de Bluetooth do computador (bluetoothd) não está rodando.")},
        {"mudo",
         [](Rig&, SimulatedAlfanoLogger& l) { l.change([](auto& b) { b.dropNext[0x36] = 1; }); },
         BlePower::poweredOn,
         QStringLiteral(
             "O Alfano parou de responder. Aperte o botão do Bluetooth e tente de novo.")},
        {"desconectado",
         [](Rig&, SimulatedAlfanoLogger& l) { l.change([](auto& b) { b.uartBroken = true; }); },
         BlePower::poweredOn,
         QStringLiteral("Alfano desconectado. Aperte o botão do Bluetooth no Alfano.")},
        {"PIN", [](Rig&, SimulatedAlfanoLogger& l) { l.setPin(QStringLiteral("000000")); },
         BlePower::poweredOn, QStringLiteral("PIN do Alfano não informado ou incorreto.")},
    };
    for (const Case& k : cases) {
        auto l = logger();
        Rig r({l}, k.power);
        // The power cases have no set-up step, and calling an empty std::function would throw.
        if (k.setUp) k.setUp(r, *l);
        auto c = client(r, *l);
        const auto out = r.finish(c->deviceInfo());
        EXPECT_EQ(text(out), k.text) << k.name;
    }

    // During a download: a corrupted page four times, the link lost, a session not listed.
    auto l = logger();
    Rig r({l});
    auto c = client(r, *l);
    const QList<DashSession> rows = r.value(c->listSessions());
    // Generic because a download's outcome has another type than the one text() accepts. It has
    // the same precondition: the outcome must hold an error.
    auto describe = [](const auto& out) {
        try {
            std::rethrow_exception(out.error);
        } catch (const AlfanoError& e) {
            return e.errorDescription();
        } catch (...) {
        }
        return QString();
    };
    // Four is the number of attempts for one read, so the failed download uses up the corruption
    // and the next step starts with good pages.
    l->change([](auto& b) { b.corruptPages = 4; });
    EXPECT_EQ(describe(r.finish(c->download(rows[0], {}))),
              QStringLiteral("Dados do Alfano corrompidos na transmissão."));
    l->change([](auto& b) { b.dropLinkAtPages = 1; });
    const auto lost = r.finish(c->download(rows[0], {}));
    EXPECT_EQ(describe(lost),
              QStringLiteral("Alfano desconectado. Aperte o botão do Bluetooth no Alfano."));
    // Same file name, one byte more: a row is matched by more than its name, so an outdated row is
    // refused and the user is told to refresh the list.
    DashSession other = rows[0];
    other.size += 1;
    EXPECT_EQ(describe(r.finish(c->download(other, {}))),
              QStringLiteral("Sessão não encontrada no Alfano. Atualize a lista."));
    // The two that only stored data can cause.
    EXPECT_EQ(AlfanoError(Kind::shortReply).errorDescription(),
              QStringLiteral("O Alfano respondeu incompleto."));
    EXPECT_EQ(AlfanoError(Kind::invalidFile).errorDescription(),
              QStringLiteral("Arquivo do Alfano inválido."));
}
