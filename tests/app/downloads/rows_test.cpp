// The sessions table: one device's rows replaced by a listing, ordering, the downloaded mark,
// carried progress and errors, selection, completing a session from its file, and the values
// derived for the screens.
#include <QFileInfo>

#include "Harness.h"
#include "session/XRKReader.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Drives a DownloadsStore opened from a Library and checks the rows and derived values it gives
// back. Rows get in through replaceRows with one device's listing, through a refresh of a scripted
// client, or through setSessions with rows built by this helper. A row's id is the device id, "#"
// and the session id, so tests can build it by hand to reach a row. fill, deltaBestLap and
// selectAllTargets are static and need no store.
SessionRow row(QString device, DashSession s, SessionStatus status = SessionStatus::new_) {
    return SessionRow{std::move(device), std::move(s), status, std::nullopt, std::nullopt, false};
}

}  // namespace

TEST(Rows, AListingReplacesOnlyItsDevicesRowsNewestFirstWithUndatedLast) {
    Library lib;
    auto store = lib.open();
    store->replaceRows("A", {dashSession("a1", "01/01/2024", "10:00:00", 1)});
    store->replaceRows(
        "B", {dashSession("u1", "??", "10:00:00", 1),
              dashSession("b1", "02/01/2024", "09:00:00", 1), dashSession("u2", "", "", 1)});
    QStringList order;
    for (const SessionRow& r : store->sessions()) order << r.session.fileName;
    EXPECT_EQ(order, QStringList({"b1", "a1", "u1", "u2"}));
    // An empty listing is still a replacement: it clears B's three rows and must not touch A's.
    store->replaceRows("B", {});
    ASSERT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->sessions().first().deviceID, "A");
}

TEST(Rows, ASessionIsDownloadedOnlyWhileItsStoredFileExists) {
    Library lib;
    auto client = std::make_shared<FakeClient>(
        dashInfo(5), QList<DashSession>{dashSession("a.xrz", "07/03/2024", "10:00:00", 1000)});
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    drive(lib.clock, store->downloadNew());
    EXPECT_EQ(store->sessions().first().status, SessionStatus::downloaded);
    // The folder uses the ISO form of the day-first date, so 07/03/2024 becomes 2024-03-07. Losing
    // the .xrz alone is enough to undo the downloaded mark.
    QFile::remove(lib.root + "/MyChron - Kart 7/2024-03-07/a.xrz");
    // The same listing is applied again so that the status is worked out anew, this time without
    // the file.
    store->replaceRows("5", client->sessions);
    EXPECT_EQ(store->sessions().first().status, SessionStatus::new_);
}

TEST(Rows, ANewRowKeepsItsProgressAndErrorAcrossListings) {
    Library lib;
    auto store = lib.open();
    const DashSession s = dashSession("a", "01/01/2024", "10:00:00", 1);
    store->replaceRows("A", {s});
    store->updateRow("A#" + s.id(), [](SessionRow& r) {
        r.progress = 0.4;
        r.error = "falhou";
    });
    // A listing holds plain sessions with no progress or error, so both values can only come from
    // the row being replaced, matched by its id.
    store->replaceRows("A", {s});
    EXPECT_EQ(store->sessions().first().progress, std::optional<double>(0.4));
    EXPECT_EQ(store->sessions().first().error, std::optional<QString>("falhou"));
}

TEST(Rows, SelectionTogglesKeepOrderAndSkipVanishedRows) {
    Library lib;
    auto store = lib.open();
    const DashSession a = dashSession("a", "01/01/2024", "10:00:00", 1);
    const DashSession b = dashSession("b", "02/01/2024", "10:00:00", 1);
    store->replaceRows("D", {a, b});
    const QString ia = "D#" + a.id(), ib = "D#" + b.id();
    // Removing and adding again moves an id to the end: [ia], [ia, ib], [ia, ib, D#x], [ib, D#x],
    // [ib, D#x, ia].
    store->toggleSelection(ia);
    store->toggleSelection(ib);
    store->toggleSelection("D#x");
    store->toggleSelection(ia);
    store->toggleSelection(ia);
    EXPECT_EQ(store->selectedSessionIDs(), QStringList({ib, "D#x", ia}));
    QStringList picked;
    // D#x has no row. It stays in the selection as an id, but selectedRows leaves it out instead
    // of returning an empty row.
    for (const SessionRow& r : store->selectedRows()) picked << r.id();
    EXPECT_EQ(picked, QStringList({ib, ia}));
}

TEST(Rows, FillReadsDateTimeLapsAndBestLapFromTheFile) {
    QTemporaryDir dir;
    const QString xrk = dir.path() + "/s.xrk";
    // The file header puts the month first, so 3/7/24 must come out as 07/03/2024. The session
    // starts with different values to prove that they are overwritten.
    writeFile(xrk, sessionXRK("3/7/24", "14:05:09", 4, 30));
    DashSession s = dashSession("s.xrk", "01/01/2000", "00:00:00", 1);
    ASSERT_TRUE(DownloadsStore::fill(s, xrk));
    EXPECT_EQ(s.date, "07/03/2024");
    EXPECT_EQ(s.time, "14:05:09");
    EXPECT_EQ(s.laps, 4);
    const auto best = XRKReader::read(xrk).bestLap();
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(s.bestLapNumber, std::optional<qint64>(best->number));
    // The reader gives the lap in seconds, while the session keeps whole milliseconds, rounded to
    // the nearest.
    EXPECT_EQ(s.bestLapMs, std::optional<qint64>(std::llround(best->duration() * 1000)));

    // Month 13 makes the date unusable, but not the file: fill succeeds, keeps the earlier date
    // and still takes the laps.
    writeFile(dir.path() + "/bad.xrk", sessionXRK("13/7/24", "14:05:09"));
    DashSession kept = dashSession("bad.xrk", "01/01/2000", "00:00:00", 1);
    ASSERT_TRUE(DownloadsStore::fill(kept, dir.path() + "/bad.xrk"));
    EXPECT_EQ(kept.date, "01/01/2000");
    EXPECT_EQ(kept.laps, 4);

    // The compressed form goes in directly, with no inflated copy made by the caller.
    writeFile(dir.path() + "/s.xrz", sessionXRZ(sessionXRK("3/7/24", "14:05:09")));
    DashSession z = dashSession("s.xrz", "", "", 1);
    EXPECT_TRUE(DownloadsStore::fill(z, dir.path() + "/s.xrz"));
    EXPECT_EQ(z.date, "07/03/2024");

    writeFile(dir.path() + "/junk.xrk", "não é uma sessão");
    DashSession junk = dashSession("junk.xrk", "x", "y", 1);
    // On failure the session keeps its earlier date, and a missing path counts as a failure too.
    EXPECT_FALSE(DownloadsStore::fill(junk, dir.path() + "/junk.xrk"));
    EXPECT_EQ(junk.date, "x");
    EXPECT_FALSE(DownloadsStore::fill(junk, std::nullopt));
}

TEST(DerivedViews, OverallProgressWeighsBySize) {
    Library lib;
    auto store = lib.open();
    const DashSession a = dashSession("a", "02/01/2024", "10:00:00", 1000);
    const DashSession b = dashSession("b", "01/01/2024", "10:00:00", 3000);
    store->replaceRows("D", {a, b});
    // There is no overall progress outside a run, nor during one whose ids match no row.
    EXPECT_EQ(store->overallProgress(), std::nullopt);
    store->setIsDownloading(true);
    store->setRunRowIDs({"D#x"});
    EXPECT_EQ(store->overallProgress(), std::nullopt);
    store->setRunRowIDs({"D#" + a.id(), "D#" + b.id()});
    store->updateRow("D#" + a.id(), [](SessionRow& r) { r.status = SessionStatus::downloaded; });
    store->updateRow("D#" + b.id(), [](SessionRow& r) { r.progress = 0.5; });
    // a is complete and b is half done: (1000 + 3000 × 0.5) / 4000 = 0.625. An unweighted mean
    // would give 0.75.
    EXPECT_EQ(store->overallProgress(), (OverallProgress{2, 2, 0.625}));
    // A failed row counts as finished with its full size, so the total still reaches 1.0 when a
    // transfer ends in error.
    store->updateRow("D#" + b.id(), [](SessionRow& r) {
        r.progress.reset();
        r.error = "x";
    });
    EXPECT_EQ(store->overallProgress(), (OverallProgress{2, 2, 1.0}));
}

TEST(DerivedViews, ChartPairsOneSelectedRowWithTheBestOtherDownloadedSession) {
    Library lib;
    auto store = lib.open();
    // Each row but c gives a reason not to be the partner: a is the selected row, b has no best
    // lap, and d has the lowest time but belongs to device E.
    QList<SessionRow> rows{
        row("D", dashSession("a", "04/01/2024", "10:00:00", 1, 60000)),
        row("D", dashSession("b", "03/01/2024", "10:00:00", 1, std::nullopt),
            SessionStatus::downloaded),
        row("D", dashSession("c", "02/01/2024", "10:00:00", 1, 59000), SessionStatus::downloaded),
        row("E", dashSession("d", "01/01/2024", "10:00:00", 1, 1000), SessionStatus::downloaded)};
    store->setSessions(rows);
    store->setSelectedSessionIDs({rows[0].id()});
    QStringList chart;
    for (const SessionRow& r : store->chartSessions()) chart << r.session.fileName;
    EXPECT_EQ(chart, QStringList({"a", "c"}));
    // Three selected rows still give a chart of two.
    store->setSelectedSessionIDs({rows[0].id(), rows[3].id(), rows[1].id()});
    EXPECT_EQ(store->chartSessions().size(), 2);
    // The best of each list is compared, first minus second: 61.0 - 60.0 = 1.0, so a positive
    // result means the first is slower. An empty list gives no delta.
    EXPECT_EQ(DownloadsStore::deltaBestLap({62.5, 61.0}, {60.0}), std::optional<double>(1.0));
    EXPECT_EQ(DownloadsStore::deltaBestLap({}, {60.0}), std::nullopt);
}

TEST(DerivedViews, SelectAllActsOnNewRowsElseOnAll) {
    Library lib;
    auto store = lib.open();
    QList<SessionRow> rows{
        row("D", dashSession("a", "01/01/2024", "10:00:00", 1), SessionStatus::downloaded),
        row("D", dashSession("b", "02/01/2024", "10:00:00", 1), SessionStatus::downloaded)};
    EXPECT_EQ(DownloadsStore::selectAllTargets(rows), QStringList({rows[0].id(), rows[1].id()}));
    // With one new row present, the downloaded one is no longer a target.
    rows[1].status = SessionStatus::new_;
    EXPECT_EQ(DownloadsStore::selectAllTargets(rows), QStringList{rows[1].id()});
    store->setSelectedSessionIDs({"x", "a"});
    // b is missing, so the toggle adds it and leaves a in place. The next call finds both selected
    // and removes them. x is outside the targets and survives both.
    store->toggleSelectAll({"a", "b"});
    EXPECT_EQ(store->selectedSessionIDs(), QStringList({"x", "a", "b"}));
    store->toggleSelectAll({"a", "b"});
    EXPECT_EQ(store->selectedSessionIDs(), QStringList{"x"});
}

TEST(DerivedViews, LapTimesComeFromTheIndexElseFromTheClient) {
    Library lib;
    // The client also implements LapTimeSource, which the store has to discover for itself, since
    // it is handed over as an ordinary client.
    struct Timed : FakeClient, LapTimeSource {
        using FakeClient::FakeClient;
        std::optional<QList<qint64>> lapTimesMs(const DashSession&,
                                                const std::optional<QString>&) const override {
            return QList<qint64>{61000, 60500};
        }
    };
    auto client = std::make_shared<Timed>(
        dashInfo(5), QList<DashSession>{dashSession("a.xrz", "07/03/2024", "10:00:00", 1000)});
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    const QString id = store->sessions().first().id();
    // Nothing has been downloaded, so the times come from the client, converted from milliseconds
    // to seconds: 60500 becomes 60.5.
    EXPECT_EQ(store->lapTimesForRowID(id), QList<double>({61.0, 60.5}));
    EXPECT_TRUE(store->lapTimesForRowID("nada").isEmpty());
    EXPECT_EQ(store->newSessionCount(), 1);
}
