// SessionDatabase: start-up modes, saves that write only changed rows, one save per change,
// restart equality, the "database.json" fallback and the library's edit operations.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Fixtures.h"
#include "MemoryBank.h"
#include "library/LibraryJson.h"
#include "library/LibraryRows.h"
#include "library/SessionDatabase.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// A library on a temporary folder and an in-memory bank. Both outlive a restart, so what the new
// database shows must have come from storage. The members are destroyed in reverse order, which
// closes the database before its bank and folder go away.
struct Lib {
    QTemporaryDir dir;
    std::shared_ptr<MemoryBank> bank = std::make_shared<MemoryBank>();
    std::unique_ptr<SessionDatabase> db;
    Lib() { restart(); }
    // The new database is built, and so loads, before the assignment destroys the old one.
    // Pointers, references and signal spies on the old database are invalid afterwards.
    void restart() { db = std::make_unique<SessionDatabase>(SessionStorage(dir.path()), bank); }
};

// Puts something into each part of the library that the tests compare or count: registries, tags,
// track settings, maps, math channels and hidden channels. Later operations rely on it for a first
// driver, map and championship.
void fill(SessionDatabase& db) {
    DriverRecord d;
    d.name = QStringLiteral("Ana");
    db.saveRecord(d);
    TrackRecord t;
    t.name = QStringLiteral("Granja");
    db.saveRecord(t);
    ChampionshipRecord c;
    c.name = QStringLiteral("Copa");
    db.saveRecord(c);
    db.update({QStringLiteral("1#a|b|c|1")}, [](SessionTags& t) { t.notes = QStringLiteral("n"); });
    db.setLapColor(QStringLiteral("1#a|b|c|1"), 3, QStringLiteral("#FFFFFF"));
    db.renameCorner(QStringLiteral("Granja"), 10, 20, QStringLiteral("Curva 1"));
    db.setMapRotation(QStringLiteral("Granja"), 90);
    db.setMapOffset(QStringLiteral("Granja"), MapOffset{3, 4});
    TrackMap m;
    m.id = QUuid::createUuid();
    m.track = QStringLiteral("Granja");
    db.saveMap(m);
    db.saveMathChannel(MathChannel{QStringLiteral("Vel"), QStringLiteral("v"), {}, 10, {}, {}}, {});
    db.hideChannels({QStringLiteral("rpm")});
}

}  // namespace

TEST(SessionDatabase, StateAfterARestartEqualsStateBefore) {
    Lib lib;
    fill(*lib.db);
    // This is a copy of the whole state, taken before the restart replaces the database it came
    // from.
    const SessionDatabase::File before = lib.db->file();
    lib.restart();
    EXPECT_EQ(lib.db->file(), before);
    // Settings are stored under a track key that ignores case and outer spaces, so "granja " finds
    // what was set for "Granja".
    EXPECT_EQ(lib.db->mapRotation(QStringLiteral("granja ")), 90);
    EXPECT_EQ(lib.db->cornerName(QStringLiteral("GRANJA"), 10, 20), QStringLiteral("Curva 1"));
}

TEST(SessionDatabase, EveryChangingOperationPersistsExactlyOnce) {
    Lib lib;
    fill(*lib.db);
    SessionDatabase& db = *lib.db;
    const QString key = QStringLiteral("1#a|b|c|1");
    LapNote note{QUuid::createUuid(), 1, 2.5, QStringLiteral("rpm"), QStringLiteral("x")};
    // The operations run in this order on one library, and some need what came before: removeNote
    // needs the saved note, restoreChannel the hidden "a", and the calls to first() need the
    // records from fill(). Some change nothing, such as deleting a map with a new id or importing
    // an empty list, and they still persist once.
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"update", [&] { db.update({key}, [](SessionTags& t) { t.kart = "K"; }); }},
        {"setDate", [&] { db.setDate({key}, QStringLiteral("01/01/2024"), {}); }},
        {"setLapColor", [&] { db.setLapColor(key, 1, QStringLiteral("#000000")); }},
        {"setVideo",
         [&] {
             db.setVideo(key, SessionVideo{QStringLiteral("/v"), {}});
         }},
        {"saveNote", [&] { db.saveNote(key, note); }},
        {"removeNote", [&] { db.removeNote(key, note.id); }},
        {"setExcludedLaps",
         [&] {
             db.setExcludedLaps(key, {2}, {{1, 0, 60}, {2, 60, 119}});
         }},
        {"remove", [&] { db.remove({key}); }},
        {"renameCorner", [&] { db.renameCorner("x", 1, 1, "C"); }},
        {"setMapRotation", [&] { db.setMapRotation("x", 10); }},
        {"setMapOffset",
         [&] {
             db.setMapOffset("x", {1, 1});
         }},
        {"saveMap",
         [&] {
             db.saveMap(TrackMap{QUuid::createUuid(), "x", "m", {}});
         }},
        {"deleteMap", [&] { db.deleteMap(QUuid::createUuid()); }},
        {"duplicateMap", [&] { db.duplicateMap(db.maps().first().id); }},
        {"saveMathChannel",
         [&] {
             db.saveMathChannel({"A", "1", {}, 1, {}, {}}, {});
         }},
        {"removeMathChannels", [&] { db.removeMathChannels({"nada"}); }},
        {"importMathChannels", [&] { db.importMathChannels({}); }},
        {"hideChannels", [&] { db.hideChannels({"a"}); }},
        {"restoreChannel", [&] { db.restoreChannel("a"); }},
        {"saveRecord",
         [&] {
             DriverRecord d;
             d.name = "Bia";
             db.saveRecord(d);
         }},
        {"deleteRecord", [&] { db.deleteRecord<DriverRecord>(db.drivers().first().id); }},
        {"saveChampionship", [&] { db.saveChampionship(db.championships().first(), {}, {}); }},
    };
    for (const auto& [name, op] : ops) {
        // A new spy for each operation starts counting at zero, so a save made by one operation is
        // not charged to the next.
        QSignalSpy spy(&db, &SessionDatabase::persisted);
        op();
        // saveChampionship persists inside the record save and once more at its end.
        EXPECT_EQ(spy.count(), std::string(name) == "saveChampionship" ? 2 : 1) << name;
    }
    // Each change reached the bank: a restart shows the same library.
    const SessionDatabase::File before = db.file();
    lib.restart();
    EXPECT_EQ(lib.db->file(), before);
}

TEST(SessionDatabase, ASaveWritesOnlyRowsThatChangedAndKeepsRemoteChangesMergedMeanwhile) {
    Lib lib;
    fill(*lib.db);
    // A sync merges a remote change of the track's rotation and a new remote tag.
    lib.bank->put(Collection::trackSettings,
                  {{QStringLiteral("granja"), R"({"rotation":45})", std::nullopt}});
    lib.bank->put(Collection::tags,
                  {{QStringLiteral("9#r|r|r|1"), R"({"driver":"Remoto"})", std::nullopt}});
    // Clears the counts left by fill() and the two puts above, so that the checks see only the
    // local edit.
    lib.bank->resetCounters();
    // A local edit before reloadFromBank() writes only the edited tag row.
    lib.db->update({QStringLiteral("1#a|b|c|1")}, [](SessionTags& t) { t.kart = "Mirim"; });
    EXPECT_EQ(lib.bank->putIds.value(Collection::tags), QStringList{"1#a|b|c|1"});
    // The library's 90 differs from the bank's 45, but it was not edited here. Writing it would
    // undo the remote change, and treating the unknown tag as removed would delete it, hence also
    // the check for no deletes.
    EXPECT_TRUE(lib.bank->putIds.value(Collection::trackSettings).isEmpty());
    EXPECT_EQ(lib.bank->deletes, 0);
    EXPECT_EQ(lib.bank->json(Collection::trackSettings, "granja"),
              QByteArray(R"({"rotation":45})"));

    QSignalSpy rotations(lib.db.get(), &SessionDatabase::rotationsChanged);
    QSignalSpy drivers(lib.db.get(), &SessionDatabase::driversChanged);
    // Reloading takes over the merged rows and reports changes by part: the rotation signal fires
    // once, and the drivers, which are the same as before, stay silent.
    lib.db->reloadFromBank();
    EXPECT_EQ(lib.db->mapRotation("Granja"), 45);
    EXPECT_TRUE(lib.db->tags().contains("9#r|r|r|1"));
    EXPECT_EQ(rotations.count(), 1);
    EXPECT_EQ(drivers.count(), 0);
}

TEST(SessionDatabase, ASaveOfAnUnchangedLibraryChangesNoRecord) {
    Lib lib;
    fill(*lib.db);
    // After the restart the rows in memory come from reading the bank, so this also shows that
    // reading and writing a row again gives the same content. A difference in the encoding would
    // count as a put.
    lib.restart();
    lib.bank->resetCounters();
    lib.db->save();
    EXPECT_EQ(lib.bank->puts, 0);
    EXPECT_EQ(lib.bank->deletes, 0);
}

TEST(SessionDatabase, AFailedBankSaveIsLoggedAndTheChangeStaysForTheNextSave) {
    Lib lib;
    // Only writes to the tags collection fail, so the edit stays in memory without reaching the
    // bank.
    lib.bank->failWrite.insert(Collection::tags);
    lib.db->update({"k"}, [](SessionTags& t) { t.notes = "a"; });
    EXPECT_EQ(lib.bank->count(Collection::tags), 0);
    EXPECT_TRUE(lib.db->tags().contains("k"));
    lib.bank->failWrite.clear();
    // This change has nothing to do with tags, yet its save also writes the pending tag row. A
    // failed row must therefore not be noted as saved, or it would be skipped here and lost at the
    // next start.
    lib.db->setMapRotation("x", 5);
    EXPECT_EQ(lib.bank->count(Collection::tags), 1);
}

TEST(SessionDatabase, WithoutABankTheLibraryLivesInDatabaseJson) {
    QTemporaryDir dir;
    {
        // A null bank selects the file. The "lib" folder does not exist yet, so saving has to
        // create it. The inner scope closes the database before the file is read.
        SessionDatabase db(SessionStorage(dir.path() + "/lib"), nullptr);
        DriverRecord d;
        d.name = "Ana";
        db.saveRecord(d);
        db.hideChannels({"b", "a"});
    }
    const QByteArray text = read(dir.path() + "/lib/database.json");
    const QJsonObject o = libjson::parseObject(text);
    EXPECT_EQ(o.value("version").toInt(), 2);
    // Empty parts are not treated alike: the tracks are written although none were saved, while
    // championships, maps and math channels are left out when empty.
    EXPECT_TRUE(o.contains("drivers"));
    EXPECT_TRUE(o.contains("tracks"));
    EXPECT_FALSE(o.contains("championships"));
    EXPECT_FALSE(o.contains("maps"));
    EXPECT_FALSE(o.contains("mathChannels"));
    // The channels were hidden as "b", "a" but are written sorted, so the file does not depend on
    // the order of a set.
    EXPECT_EQ(o.value("dismissed").toObject().value("channel").toArray(), QJsonArray({"a", "b"}));
    EXPECT_TRUE(text.contains("\n    "));
    SessionDatabase again(SessionStorage(dir.path() + "/lib"), nullptr);
    EXPECT_EQ(again.drivers().size(), 1);
    EXPECT_EQ(again.hiddenChannels(), QSet<QString>({"a", "b"}));
}

TEST(SessionDatabase, DatabaseJsonWithoutTagsLoadsEmptyAndOnlyVersionAndTagsLoadsFine) {
    QTemporaryDir dir;
    QFile f(dir.path() + "/database.json");
    f.open(QIODevice::WriteOnly);
    // The "tags" key is missing here. In the second text it is the "drivers" key, and there the
    // tags must still load.
    f.write(R"({"version":2,"drivers":[]})");
    f.close();
    EXPECT_TRUE(SessionDatabase(SessionStorage(dir.path()), nullptr).file().tags.isEmpty());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(R"({"version":2,"tags":{"k":{"driver":"A"}}})");
    f.close();
    SessionDatabase db(SessionStorage(dir.path()), nullptr);
    EXPECT_EQ(db.tags().size(), 1);
    EXPECT_TRUE(db.drivers().isEmpty());
}

TEST(SessionDatabase, AFailedWriteOfDatabaseJsonIsLogged) {
    QTemporaryDir dir;
    // A folder of that name makes the write fail whatever rights the test runs with, which
    // removing write permission would not do for a superuser.
    QDir().mkpath(dir.path() + "/database.json");  // a folder where the file should go
    SessionDatabase db(SessionStorage(dir.path()), nullptr);
    QString logged;
    // The message handler is a plain function pointer, so its lambda cannot capture a local
    // variable. A static pointer is reachable without a capture.
    static QString* sink = nullptr;
    sink = &logged;
    auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
            // Only this logging category is collected, so unrelated Qt messages cannot satisfy the
            // check. The category is compared as text, not by pointer.
            if (QLatin1String(ctx.category) == QLatin1String("com.zavora.download")) *sink += msg;
        });
    db.setMapRotation("x", 10);
    // The earlier handler returns before the checks, because the sink points to a local string
    // that dies with this test.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(logged.contains(QStringLiteral("database.json não gravada")))
        << logged.toStdString();
}

TEST(SessionDatabase, AnUnreadableBankFallsBackToDatabaseJson) {
    QTemporaryDir dir;
    QFile f(dir.path() + "/database.json");
    f.open(QIODevice::WriteOnly);
    f.write(R"({"version":2,"tags":{"k":{"driver":"A"}}})");
    f.close();
    auto bank = std::make_shared<MemoryBank>();
    // One collection that cannot be listed is enough to give up the bank as a whole: bank()
    // becomes null and the tags come from the file. Mixing both sources would combine two states
    // of the library.
    bank->failList.insert(Collection::tags);
    SessionDatabase db(SessionStorage(dir.path()), bank);
    EXPECT_EQ(db.bank(), nullptr);
    EXPECT_EQ(db.tags().size(), 1);
}

TEST(SessionDatabase, RegistrySaveTrimsRefusesDuplicatesAndRenamesTags) {
    Lib lib;
    SessionDatabase& db = *lib.db;
    TrackRecord t;
    t.name = QStringLiteral("  ");
    try {
        db.saveRecord(t);
        // Reached only if the save did not throw, so an accepted blank name fails the test.
        ADD_FAILURE();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.kind, RegistryError::emptyName);
        EXPECT_EQ(e.errorDescription(), QStringLiteral("Informe o nome."));
    }
    t.name = QStringLiteral("Kartódromo Norte\n");
    // The returned record is the one as stored, here without the trailing line break. Going on
    // with the returned copy keeps the id and the cleaned name together.
    t = db.saveRecord(t);
    EXPECT_EQ(t.name, QStringLiteral("Kartódromo Norte"));
    TrackRecord other;
    other.name = QStringLiteral("kartódromo norte");
    try {
        db.saveRecord(other);
        ADD_FAILURE();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.errorDescription(),
                  QStringLiteral("Já existe um cadastro com o nome \"kartódromo norte\"."));
    }
    db.update({"k"}, [](SessionTags& s) { s.track = "KARTÓDROMO NORTE"; });
    db.saveMap(TrackMap{QUuid::createUuid(), "kartódromo norte", "M", {}});
    t.name = QStringLiteral("Kartódromo norte");
    // Only the case changes, and a record does not count as a duplicate of itself. The rename
    // reaches the tag and the map although both spell the old name differently, because they are
    // matched ignoring case.
    t = db.saveRecord(t);
    EXPECT_EQ(db.tags().value("k").track, QStringLiteral("Kartódromo norte"));
    EXPECT_EQ(db.maps().first().track, QStringLiteral("Kartódromo norte"));
    // After the rename this field holds the earlier name. The entry list matches drivers by the
    // same field, so sessions that carry an old name can still find their record.
    EXPECT_EQ(t.mychronName, QStringLiteral("Kartódromo Norte"));
}

TEST(SessionDatabase, DeletedNamesAreDismissedAndNotAdoptedAgain) {
    Lib lib;
    SessionDatabase& db = *lib.db;
    DatabaseEntry e = entry("1", session("a.xrz", "01/01/2024"));
    e.session.driver = "Zé";
    e.tags.championship = "Copa Verão";
    DatabaseEntry e2 = entry("1", session("b.xrz", "01/01/2024"));
    e2.session.driver = "zé";
    e2.tags.championship = "copa verão";
    // Drivers come from the session and championships from the tags; the track is the fixture's
    // default. The second entry differs only in case and adds nothing, so the count is 3 and not
    // 6.
    EXPECT_EQ(db.adopt({e, e2}), 3);  // Zé, Interlagos, Copa Verão
    EXPECT_EQ(db.drivers().first().mychronName, QStringLiteral("Zé"));
    QSignalSpy spy(&db, &SessionDatabase::persisted);
    EXPECT_EQ(db.adopt({e, e2}), 0);
    // Adopting nothing new must not save, unlike the edit operations, which persist even when they
    // change nothing.
    EXPECT_EQ(spy.count(), 0);
    db.deleteRecord<DriverRecord>(db.drivers().first().id);
    // Deleting stores the lower-cased name under its kind. Without that, the next adopt() would
    // bring the driver back from the sessions that still name it.
    EXPECT_TRUE(db.dismissed().value("driver").contains("zé"));
    EXPECT_EQ(db.adopt({e}), 0);
    DriverRecord again;
    again.name = "ZÉ";
    // Registering the name by hand overrides the earlier deletion, whatever its case, and clears
    // the mark.
    db.saveRecord(again);
    EXPECT_FALSE(db.dismissed().value("driver").contains("zé"));
}

TEST(SessionDatabase, ChampionshipCategoriesFollowRenamesAndCountSessions) {
    Lib lib;
    SessionDatabase& db = *lib.db;
    ChampionshipRecord c;
    c.name = "Copa";
    // Categories are stored as one text with a line for each. Reading trims the lines, drops blank
    // ones and keeps the first spelling of names equal ignoring case, so four lines give two
    // categories.
    c.category = QStringLiteral("Júnior\n  júnior\n\nSênior ");
    EXPECT_EQ(c.categories(), QStringList({"Júnior", "Sênior"}));
    c.category = "Mini";
    c = db.saveRecord(c);
    QList<DatabaseEntry> es;
    for (const char* kart : {"Mini", "MINI", "Extra", ""}) {
        DatabaseEntry e =
            entry("1", session(QString("s%1.xrz").arg(es.size()), "01/01/2024"), 60000 + es.size());
        e.tags.championship = "COPA";
        if (*kart) e.tags.kart = QString::fromLatin1(kart);
        // The tags are stored as well as kept in the list: categories() reads the entries, while
        // saveChampionship() renames tags in the database.
        db.update({e.id()}, [&](SessionTags& t) { t = e.tags; });
        es.append(e);
    }
    const auto cats = SessionDatabase::categories(c, es);
    ASSERT_EQ(cats.size(), 3);
    // "Mini" and "MINI" count as one category under its registered spelling, with the better of
    // 60000 and 60001. Categories found only in sessions follow the registered ones, and sessions
    // without a category come last under an empty name.
    EXPECT_EQ(cats[0], (ChampionshipCategory{"Mini", 2, 1, 60000}));
    EXPECT_EQ(cats[1].name, QStringLiteral("Extra"));
    EXPECT_EQ(cats[2].name, QString());
    // Each pair gives the old and the new name, and an absent old name adds a category. Both
    // spellings of "Mini" become "Mirim", while "Extra" is in no pair and keeps its tag.
    db.saveChampionship(c,
                        {{QStringLiteral("Mini"), QStringLiteral("Mirim")},
                         {std::nullopt, QStringLiteral("Sênior")}},
                        es);
    EXPECT_EQ(db.championships().first().category, QStringLiteral("Mirim\nSênior"));
    EXPECT_EQ(db.tags().value(es[0].id()).kart, QStringLiteral("Mirim"));
    EXPECT_EQ(db.tags().value(es[1].id()).kart, QStringLiteral("Mirim"));
    EXPECT_EQ(db.tags().value(es[2].id()).kart, QStringLiteral("Extra"));
}

TEST(SessionDatabase, ExcludedLapsRecomputeTheBestLap) {
    Lib lib;
    // Each lap has a number, a start and an end in seconds. Lap 3 is the fastest: 124.4 - 62.5 =
    // 61.9 s.
    const QList<TimedLap> laps{{2, 0, 62.5}, {3, 62.5, 124.4}, {4, 124.4, 186.9}};
    lib.db->setExcludedLaps("k", {3}, laps);
    SessionTags t = lib.db->tags().value("k");
    EXPECT_EQ(t.excludedLaps, QList<qint64>{3});
    // Without lap 3, laps 2 and 4 both take 62.5 s, and the earlier one is chosen. The time is
    // stored in milliseconds, hence 62500.
    EXPECT_EQ(t.bestLapNumber, 2);
    EXPECT_EQ(t.bestLapMs, 62500);
    // With no lap left to choose from, the best lap must be absent, not zero and not the value
    // from the previous call.
    lib.db->setExcludedLaps("k", {2, 3, 4}, laps);
    t = lib.db->tags().value("k");
    EXPECT_EQ(t.excludedLaps, (QList<qint64>{2, 3, 4}));
    EXPECT_FALSE(t.bestLapMs.has_value());
    lib.db->setExcludedLaps("k", {}, laps);
    // Excluding nothing leaves the session's tags without content, so the whole row goes, not just
    // the list.
    EXPECT_FALSE(lib.db->tags().contains("k"));
}

TEST(SessionDatabase, NotesAndColoursEmptyOutToAbsent) {
    Lib lib;
    LapNote n{QUuid::createUuid(), 1, 1, "rpm", "a"};
    lib.db->saveNote("k", n);
    n.text = "b";
    // A note with a known id replaces the stored one, so there is still a single note.
    lib.db->saveNote("k", n);
    EXPECT_EQ(lib.db->tags().value("k").annotations->size(), 1);
    // Saving a note with empty text removes it. It was the only content under "k", so the key
    // disappears too.
    n.text.clear();
    lib.db->saveNote("k", n);
    EXPECT_FALSE(lib.db->tags().contains("k"));
    lib.db->setLapColor("k", 12, QStringLiteral("#F26B1D"));
    // Lap numbers are text in this map, so lap 12 is looked up as "12".
    EXPECT_EQ(lib.db->tags().value("k").lapColors->value("12"), QStringLiteral("#F26B1D"));
    lib.db->setLapColor("k", 12, std::nullopt);
    EXPECT_FALSE(lib.db->tags().contains("k"));
}

TEST(SessionDatabase, TrackSettingsFollowTheTrackKeyAndTheirLimits) {
    Lib lib;
    SessionDatabase& db = *lib.db;
    db.renameCorner("Granja", 10, 20, "C1");
    // One degree of latitude is about 111320 metres, so m is one metre in degrees and the offsets
    // below read as metres.
    const double m = 1.0 / 111320.0;
    EXPECT_EQ(db.cornerName(" granja", 10 + 20 * m, 20), QStringLiteral("C1"));
    EXPECT_FALSE(db.cornerName("granja", 10 + 40 * m, 20).has_value());
    // The result is an index into the list. A corner is found up to about 30 metres away: 29.9999
    // is inside and 30.5 outside, and the 20 and 40 metre checks above fall on either side.
    EXPECT_EQ(SessionDatabase::nearest({{10, 20, "a"}}, 10 + 29.9999 * m, 20), 0);
    EXPECT_FALSE(SessionDatabase::nearest({{10, 20, "a"}}, 10 + 30.5 * m, 20).has_value());
    // Both corners lie one metre away, on opposite sides; the first in the list wins.
    EXPECT_EQ(SessionDatabase::nearest({{10 + m, 20, "a"}, {10 - m, 20, "b"}}, 10, 20), 0);
    // A blank name removes the corner, and the track's key goes with its last corner.
    db.renameCorner("GRANJA", 10, 20, "   ");
    EXPECT_FALSE(db.corners().contains("granja"));
    // An empty track name has a key of its own, "sem pista". Angles are brought into one turn, so
    // -90 is stored as 270 and 360 becomes 0, which is the default and is therefore not stored.
    db.setMapRotation("", -90);
    EXPECT_EQ(db.rotations().value("sem pista"), 270);
    db.setMapRotation("", 360);
    EXPECT_FALSE(db.rotations().contains("sem pista"));
    // The components are limited separately: 80 is cut to 50, while -3 stays. An offset of zero in
    // both removes the entry.
    db.setMapOffset("g", {80, -3});
    EXPECT_EQ(db.mapOffset("G"), (MapOffset{50, -3}));
    db.setMapOffset("g", {0, 0});
    EXPECT_TRUE(db.offsets().isEmpty());
}

TEST(SessionDatabase, MapNamesAreUniquePerTrackIgnoringCase) {
    Lib lib;
    SessionDatabase& db = *lib.db;
    auto mk = [](QString track, QString name) {
        return TrackMap{QUuid::createUuid(), track, name, {}};
    };
    // A blank name becomes "Mapa". A name already used on the same track gets the next free number
    // but keeps the typed case, so "mapa" turns into "mapa 3" after "Mapa" and "Mapa 2". Another
    // track starts afresh.
    EXPECT_EQ(db.saveMap(mk("Granja", " ")).name, QStringLiteral("Mapa"));
    EXPECT_EQ(db.saveMap(mk("granja", "")).name, QStringLiteral("Mapa 2"));
    EXPECT_EQ(db.saveMap(mk("Granja", "mapa")).name, QStringLiteral("mapa 3"));
    EXPECT_EQ(db.saveMap(mk("Outra", "Mapa")).name, QStringLiteral("Mapa"));
    const TrackMap first = db.maps().first();
    EXPECT_EQ(db.duplicateMap(first.id)->name, QStringLiteral("Mapa cópia"));
    EXPECT_EQ(db.duplicateMap(first.id)->name, QStringLiteral("Mapa cópia 2"));
    // Three saved maps and two copies belong to this track. Case is ignored but accents count,
    // unlike in the session search, so "Granjã" is a different track.
    EXPECT_EQ(db.mapsFor("GRANJA").size(), 5);
    EXPECT_TRUE(db.mapsFor("Granjã").isEmpty());
    // Saving an existing map again must not take its own name for a clash, or it would become
    // "Mapa 3" or similar. It also keeps its place in the list.
    EXPECT_EQ(db.saveMap(first).name, QStringLiteral("Mapa"));
    EXPECT_EQ(db.maps().first().id, first.id);
}

TEST(SessionDatabase, MathChannelsAreMatchedByNameIgnoringCase) {
    Lib lib;
    SessionDatabase& db = *lib.db;
    auto ch = [](QString n, QString f) { return MathChannel{n, f, {}, 1, {}, {}}; };
    db.importMathChannels({ch("Old", "1"), ch("x", "2"), ch("OLD", "3")});
    EXPECT_EQ(db.mathChannels().size(), 2);  // the batch's second Old replaced the first
    db.importMathChannels({ch("Old", "1"), ch("x", "2")});
    // No earlier name is given, so the channel is matched by its own name and "old" replaces
    // "Old".
    db.saveMathChannel(ch("old", "4"), {});
    // The last argument names the channel being edited. The renamed channel takes over that place,
    // so "New" is first and "x" remains second.
    db.saveMathChannel(ch("New", "5"), QStringLiteral("OLD"));
    ASSERT_EQ(db.mathChannels().size(), 2);
    EXPECT_EQ(db.mathChannels()[0], ch("New", "5"));
    // The result counts replaced channels as well as new ones: "NEW" replaces "New", and "a" and
    // "b" are added.
    EXPECT_EQ(db.importMathChannels({ch("NEW", "6"), ch("a", "7"), ch("b", "8")}), 3);
    EXPECT_EQ(db.mathChannels()[0].formula, QStringLiteral("6"));
    // The row's id is the lower-cased name, so a change of case updates the same row, while the
    // content keeps the spelling.
    EXPECT_EQ(lib.bank->json(Collection::mathChannels, "new"),
              libjson::compact(ch("NEW", "6").toJson()));
    // Hidden channels are matched exactly, unlike math channel names. Restoring the last one
    // removes the "channel" kind altogether, and its row in the bank with it.
    db.hideChannels({"Rpm"});
    EXPECT_FALSE(db.hiddenChannels().contains("rpm"));
    db.restoreChannel("Rpm");
    EXPECT_FALSE(db.dismissed().contains("channel"));
    EXPECT_EQ(lib.bank->count(Collection::dismissed), 0);
}
