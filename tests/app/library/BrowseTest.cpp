// Library entries and browsing: the entry list with registry names, orders and groups that do
// not depend on input order, titles, totals, accent- and case-blind search, suggestions.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <random>

#include "Fixtures.h"
#include "MemoryBank.h"
#include "library/SessionDatabase.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Six sessions on three devices with deliberately awkward values: a and b share a date and time, b
// has a best lap of 0, d has no best lap and an ISO date, e has a two-digit year, and driver tags
// differ by case or a leading space. The tests below hard-code orders and counts worked out from
// this list, so changing an entry changes what they must expect.
QList<DatabaseEntry> sample() {
    QList<DatabaseEntry> out;
    // The tweak runs after the fixture has filled the entry, so it replaces a default. A tag left
    // alone keeps the fixture's driver "PILOTO 7" or track "Interlagos".
    auto add = [&](QString dev, QString file, QString date, QString time,
                   std::optional<qint64> best, std::function<void(DatabaseEntry&)> tweak = {}) {
        DatabaseEntry e = entry(dev, session(file, date, time), best);
        if (tweak) tweak(e);
        out.append(e);
    };
    add("1", "a.xrz", "05/03/2024", "10:00:00", 61000, [](auto& e) { e.tags.driver = " P1"; });
    add("1", "b.xrz", "05/03/2024", "10:00:00", 0, [](auto& e) { e.tags.driver = "P1"; });
    add("2", "c.xrz", "01/05/2024", "09:00:00", 60000, [](auto& e) { e.tags.driver = "p1"; });
    add("2", "d.xrz", "2024-03-05", "09:00:00", std::nullopt,
        [](auto& e) { e.tags.driver = QString(); });
    add("3", "e.xrz", "31/12/23", "08:00:00", 60000, [](auto& e) { e.tags.track = "kartódromo"; });
    add("3", "f.xrz", "10/04/2024", "08:00:00", 59000, [](auto& e) { e.tags.track = "Aldeia"; });
    return out;
}

// File names are unique within each list passed here, so they can stand for whole entries when
// orders are compared.
QStringList ids(const QList<DatabaseEntry>& es) {
    QStringList out;
    for (const auto& e : es) out.append(e.record.session.fileName);
    return out;
}

}  // namespace

TEST(Browse, OrdersDoNotDependOnInputOrder) {
    QList<DatabaseEntry> es = sample();
    const QStringList newest = ids(SessionDatabase::sorted(es, DatabaseSort::newest));
    const QStringList best = ids(SessionDatabase::sorted(es, DatabaseSort::bestLap));
    // c is from 1 May, f from 10 April, a and b from the same moment on 5 March, e from 31
    // December 2023. d comes last because "2024-03-05" counts as undated; read as a date, it would
    // follow a. The tie between a and b needs a fixed order too, and b goes first.
    EXPECT_EQ(newest, QStringList({"c.xrz", "f.xrz", "b.xrz", "a.xrz", "e.xrz", "d.xrz"}));
    // f leads with 59000, then c and e tie on 60000 and the newer c wins, then a with 61000. The 0
    // of b means no lap time, not the fastest one, so b falls behind a and joins d at the end.
    EXPECT_EQ(best, QStringList({"f.xrz", "c.xrz", "e.xrz", "a.xrz", "b.xrz", "d.xrz"}));
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        // The list is shuffled again from its last order, so a sort that left ties in input order
        // would sooner or later swap a and b. The fixed seed makes a failure repeatable.
        std::shuffle(es.begin(), es.end(), rng);
        EXPECT_EQ(ids(SessionDatabase::sorted(es, DatabaseSort::newest)), newest);
        EXPECT_EQ(ids(SessionDatabase::sorted(es, DatabaseSort::bestLap)), best);
    }
}

TEST(Browse, GroupsDoNotDependOnInputOrder) {
    QList<DatabaseEntry> es = sample();
    std::mt19937 rng(11);
    for (DatabaseGrouping g : allGroupings) {
        // The first result is the reference for the later rounds, which compare whole groups with
        // it, so no expected groups are written out per grouping. The shuffled list carries over,
        // and the next grouping takes its reference from that order.
        const QList<DatabaseGroup> first = SessionDatabase::groups(es, g, DatabaseSort::newest);
        for (int round = 0; round < 10; ++round) {
            std::shuffle(es.begin(), es.end(), rng);
            EXPECT_EQ(SessionDatabase::groups(es, g, DatabaseSort::newest), first)
                << Grouping::raw(g).toStdString();
        }
    }
}

// The key is trimmed but keeps its case: " P1" from a joins "P1" from b, while "p1" from c stays
// apart. e and f keep the default driver, and d has an empty one, which gets a title of its own at
// the end.
TEST(Browse, GroupsByDriverTrimSpacesKeepCaseAndPutTheEmptyKeyLast) {
    const auto gs =
        SessionDatabase::groups(sample(), DatabaseGrouping::driver, DatabaseSort::newest);
    QStringList titles;
    for (const auto& g : gs)
        titles.append(g.title + QStringLiteral(":") + QString::number(g.count));
    // "P1" and "p1" compare equal ignoring case; the key decides between them.
    EXPECT_EQ(titles, QStringList({"P1:2", "p1:1", "PILOTO 7:2", "Sem piloto:1"}));
    // The group holds 61000 from a and 0 from b; the 0 must not win as the lower number.
    EXPECT_EQ(gs[0].bestLapMs, 61000);
}

// Months sort by date, not by title, which would put "Abril" before "Maio". The "31/12/23" of e
// lands in December 2023, so two-digit years are understood, and the ISO date of d makes the
// undated group.
TEST(Browse, GroupsByMonthRunFromLatestWithTheUndatedLast) {
    const auto gs =
        SessionDatabase::groups(sample(), DatabaseGrouping::month, DatabaseSort::newest);
    QStringList titles;
    for (const auto& g : gs) titles.append(g.title);
    EXPECT_EQ(titles, QStringList({"Maio de 2024", "Abril de 2024", "Março de 2024",
                                   "Dezembro de 2023", "Sem data"}));
    // A key that cannot be turned into a title is shown as it is: there is no month 13, and no
    // entry has the device "zz". An empty key gets the grouping's own placeholder, and a known
    // device takes its name from the entries passed in.
    EXPECT_EQ(Grouping::title(DatabaseGrouping::month, "2024-13", {}), QStringLiteral("2024-13"));
    EXPECT_EQ(Grouping::title(DatabaseGrouping::kart, "", {}), QStringLiteral("Sem categoria"));
    EXPECT_EQ(Grouping::title(DatabaseGrouping::device, "zz", sample()), QStringLiteral("zz"));
    EXPECT_EQ(Grouping::title(DatabaseGrouping::device, "2", sample()), QStringLiteral("Disp 2"));
}

// Four sessions (a to d) keep the default track, f supplies "Aldeia" and e "kartódromo".
TEST(Browse, GroupsByTrackIgnoreCaseInTitleOrder) {
    const auto gs =
        SessionDatabase::groups(sample(), DatabaseGrouping::track, DatabaseSort::bestLap);
    QStringList titles;
    for (const auto& g : gs) titles.append(g.title);
    EXPECT_EQ(titles, QStringList({"Aldeia", "Interlagos", "kartódromo"}));
}

TEST(Browse, SearchIgnoresCaseAndAccentsAndNeedsEveryWord) {
    QList<DatabaseEntry> es = sample();
    // Giving a its own track and kart lets one query need words from two fields. It also takes a
    // out of the "Interlagos" matches, which is why "interlagos p1" finds only b and c.
    es[0].tags.track = QStringLiteral("São Paulo");
    es[0].tags.kart = QStringLiteral("Kart Mirim");
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"   ", ids(es)},          {"sao", {"a.xrz"}},
        {"SÃO  kart", {"a.xrz"}},  {"PISTA", {}},
        {"KARTODROMO", {"e.xrz"}}, {"05/03", {"a.xrz", "b.xrz"}},
        {"sao\tkart", {}},         {"interlagos p1", {"b.xrz", "c.xrz"}},
    };
    // A blank query returns the list unchanged and in its order. Words are split at spaces, and a
    // double space adds no empty word, but a tab does not split: "sao\tkart" is one word that
    // matches nothing. "05/03" is matched as text, so the ISO date of d is not found.
    for (const auto& c : cases)
        EXPECT_EQ(ids(SessionDatabase::search(es, QString::fromUtf8(c.text))), c.expected)
            << c.text;
}

TEST(Browse, StatsCountDistinctValuesAndTheBestLap) {
    const DatabaseStats s(sample());
    EXPECT_EQ(s.sessions, 6);
    EXPECT_EQ(s.laps, 60);
    EXPECT_EQ(s.bytes, 6000);
    ASSERT_TRUE(s.best.has_value());
    EXPECT_EQ(s.best->record.session.fileName, QStringLiteral("f.xrz"));
    // Unlike the driver groups, the count does not trim, so " P1" and "P1" are two drivers here.
    // The empty driver of d is not counted.
    EXPECT_EQ(s.drivers, 4);  // " P1", "P1", "p1", "PILOTO 7"
    EXPECT_EQ(s.tracks, 3);
    // Without entries the best lap must be absent, not a default entry.
    const DatabaseStats none({});
    EXPECT_EQ(none.sessions, 0);
    EXPECT_FALSE(none.best.has_value());
}

// Entries are joined from three sources: the download index gives the raw session and path, the
// tags give edits, and the registries give names.
TEST(Browse, EntriesFillNamesFromRegistriesAndTreatPathsOutsideTheRootAsMissing) {
    QTemporaryDir dir;
    auto bank = std::make_shared<MemoryBank>();
    SessionDatabase db(SessionStorage(dir.path()), bank);
    DriverRecord d;
    d.name = QStringLiteral("Piloto Sete");
    d.mychronName = QStringLiteral("piloto 7");
    db.saveRecord(d);
    TrackRecord t1, t2;
    t1.name = QStringLiteral("interlagos");
    t2.name = QStringLiteral("Interlagos");
    db.saveRecord(t1);
    // Sharing the id makes the second save a rename of the first record. With an id of its own it
    // would be refused as a duplicate, since names are compared ignoring case.
    t2.id = t1.id;
    db.saveRecord(t2);

    QFile inside(dir.path() + "/a.xrz");
    inside.open(QIODevice::WriteOnly);
    inside.close();
    DownloadIndex idx;
    DashSession a = session("a.xrz", "05/03/2024");
    DashSession b = session("b.xrz", "05/03/2024");
    idx.markDownloaded(a, device(1), {dir.path() + "/a.xrz", {}}, {}, false, {}, at(2024, 1, 1));
    // This path lies outside the temporary library folder, so the entry must count as missing
    // whether or not the machine has such a file.
    idx.markDownloaded(b, device(1), {"/etc/hostname", {}}, {}, false, {}, at(2024, 1, 1));
    db.setDate({sessionKey("1", a)}, QStringLiteral("06/04/2024"), std::nullopt);
    const auto es = db.entries(idx, {{"1", "Meu kart"}});
    ASSERT_EQ(es.size(), 2);
    // The record keeps the session as downloaded, while the entry's own session shows the edited
    // date. The id is built from the downloaded one, so editing a date does not cut a session off
    // from its tags.
    EXPECT_EQ(es[0].record.session, a);
    EXPECT_EQ(es[0].session.date, QStringLiteral("06/04/2024"));
    EXPECT_EQ(es[0].id(), sessionKey("1", a));
    // The session's "PILOTO 7" matches the record's mychronName ignoring case, and the entry shows
    // the registered name.
    EXPECT_EQ(es[0].tags.driver, QStringLiteral("Piloto Sete"));
    EXPECT_EQ(es[0].tags.track, QStringLiteral("Interlagos"));
    EXPECT_EQ(es[0].deviceName, QStringLiteral("Meu kart"));
    EXPECT_TRUE(es[0].fileExists);
    EXPECT_FALSE(es[1].fileExists);
    EXPECT_EQ(es[0].fileURL(), dir.path() + "/a.xrz");
    EXPECT_TRUE(es[1].fileURL().isEmpty());
    EXPECT_TRUE(es[1].xrzURL().isEmpty());
    // The resolved name is filled in only on the entry. Stored tags keep the driver absent, so
    // they hold just what was edited.
    EXPECT_FALSE(db.tags().value(sessionKey("1", a)).driver.has_value());
}

TEST(Browse, SuggestionsJoinRegistryNamesAndSessionValues) {
    QTemporaryDir dir;
    SessionDatabase db(SessionStorage(dir.path()), std::make_shared<MemoryBank>());
    ChampionshipRecord c1, c2;
    c1.name = "A";
    c1.category = "Mirim\nCadete";
    c2.name = "B";
    c2.category = "Cadete";
    db.saveRecord(c1);
    db.saveRecord(c2);
    QList<DatabaseEntry> es = sample();
    es[0].tags.kart = QStringLiteral("mirim");
    // Shared categories are offered once; "Mirim" and "mirim" are both offered.
    QStringList kart = db.suggestions(es, DatabaseField::kart);
    EXPECT_EQ(kart.size(), 3);
    EXPECT_EQ(kart.first(), QStringLiteral("Cadete"));
    EXPECT_TRUE(kart.contains("Mirim") && kart.contains("mirim"));
    // No sample entry has a championship tag, and this call looks at entries only, so A and B from
    // the registry do not appear.
    EXPECT_EQ(SessionDatabase::entrySuggestions(es, DatabaseField::championship), QStringList());
    auto [own, others] = db.categorySuggestions(es, "a");
    // The name "a" finds championship A, whose categories keep their written order instead of
    // being sorted. The others stay empty because "Cadete" from B and "mirim" from a session
    // already appear among its own, ignoring case.
    EXPECT_EQ(own, QStringList({"Mirim", "Cadete"}));
    EXPECT_TRUE(others.isEmpty());
}

// Tags are found for every session whatever the order of the keys: device ids that begin with
// another one, with characters before and after the "#" that joins them to the session's key.
TEST(Browse, EveryEntryGetsItsOwnTagsWhateverTheKeyOrder) {
    QTemporaryDir dir;
    SessionDatabase db(SessionStorage(dir.path()), std::make_shared<MemoryBank>());
    DownloadIndex idx;
    QStringList tagged, untagged;
    int n = 0;
    // "!" sorts before "#", and "$" and "0" after it, so full keys run "7!#", "7#", "7$#", "70#",
    // while plain ids put "7" before "7!". A lookup that walks both lists in step must not assume
    // they share one order.
    for (const char* host : {"7", "7!", "7$", "70", "6", "8"}) {
        DeviceInfo d = device(0);
        d.host = QString::fromLatin1(host);
        for (const char* file : {"a.xrz", "b.xrz", "c.xrz"}) {
            const QString time = QStringLiteral("10:00:%1").arg(n, 2, 10, QChar('0'));
            const DashSession s = session(file, "05/03/2024", time);
            // The counter makes the start times differ and leaves the second file of each device
            // untagged: 12 tagged sessions and 6 without. Neighbouring keys thus differ in whether
            // they have tags.
            idx.markDownloaded(s, d, {dir.path() + "/" + file, {}}, {}, false, {}, at(2024, 1, 1));
            (n++ % 3 == 1 ? untagged : tagged).append(sessionKey(d.id(), s));
        }
    }
    // The note holds the session's own key, so tags handed to the wrong entry show up in the
    // comparison below.
    for (const QString& key : tagged) db.update({key}, [&](SessionTags& t) { t.notes = key; });
    const QList<DatabaseEntry> es = db.entries(idx, {});
    ASSERT_EQ(es.size(), tagged.size() + untagged.size());
    for (const DatabaseEntry& e : es) {
        if (tagged.contains(e.id()))
            EXPECT_EQ(e.tags.notes, std::optional<QString>(e.id()));
        else
            EXPECT_EQ(e.tags, SessionTags()) << e.id().toStdString();
    }
}

TEST(Browse, RebuildingEntriesDoesNotCheckTheDiskAgainUntilFilesAreInvalidated) {
    QTemporaryDir dir;
    SessionDatabase db(SessionStorage(dir.path()), std::make_shared<MemoryBank>());
    QFile file(dir.path() + "/a.xrz");
    file.open(QIODevice::WriteOnly);
    file.close();
    DownloadIndex idx;
    idx.markDownloaded(session("a.xrz", "01/01/2024"), device(1), {dir.path() + "/a.xrz", {}}, {},
                       false, {}, at(2024, 1, 1));
    EXPECT_TRUE(db.entries(idx, {}).first().fileExists);
    // The file is removed behind the library's back. Code that changes files on disk has to call
    // invalidateFiles() before the entries show it.
    QFile::remove(dir.path() + "/a.xrz");
    EXPECT_TRUE(db.entries(idx, {}).first().fileExists);  // from the cache
    db.invalidateFiles();
    EXPECT_FALSE(db.entries(idx, {}).first().fileExists);
}

// Grouping works on indexes: each group must hold exactly its entries, each once, in the order
// the full sorted list gives them, whatever the ties in rank (many sessions share a start and a
// best lap here).
TEST(Browse, EachGroupHoldsItsEntriesInTheSortedListsOrder) {
    QList<DatabaseEntry> es;
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        // Three days, two months and two hours allow only 12 different starts for 300 sessions, so
        // ties are certain.
        const QString date = QStringLiteral("%1/0%2/2024").arg(1 + rng() % 3).arg(1 + rng() % 2);
        const QString time = QStringLiteral("1%1:00:00").arg(rng() % 2);
        const std::optional<qint64> best =
            rng() % 4 ? std::optional<qint64>(60000 + 100 * (rng() % 3)) : std::nullopt;
        DatabaseEntry e = entry(QString::number(rng() % 3),
                                session(QStringLiteral("s%1.xrz").arg(i), date, time), best);
        e.tags.driver = QStringLiteral("P%1").arg(rng() % 4);
        es.append(e);
    }
    for (DatabaseSort sort : {DatabaseSort::newest, DatabaseSort::bestLap}) {
        const QList<DatabaseEntry> all = SessionDatabase::sorted(es, sort);
        for (DatabaseGrouping g : allGroupings) {
            const QList<DatabaseGroup> gs = SessionDatabase::groups(es, g, sort);
            int total = 0;
            for (const DatabaseGroup& group : gs) {
                QList<DatabaseEntry> expected;
                for (const DatabaseEntry& e : all) {
                    // The expected group is the full sorted list filtered by key, which keeps the
                    // order that list gave to ties.
                    if (Grouping::key(g, e) == group.key) expected.append(e);
                }
                EXPECT_EQ(ids(group.entries), ids(expected)) << Grouping::raw(g).toStdString();
                EXPECT_EQ(group.count, expected.size());
                total += group.count;
            }
            // Together with the comparison per group, the sum shows that no entry is dropped
            // because its key has no group.
            EXPECT_EQ(total, es.size());
        }
    }
}
