// Library rows: the stored JSON of each of the eleven collections, ids and orders, load(save(x))
// = x for the index and the library content, and the rules for undecodable rows and paths.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <functional>

#include "Fixtures.h"
#include "LogLines.h"
#include "MemoryBank.h"
#include "library/LibraryJson.h"
#include "library/LibraryRows.h"
#include "library/SessionDatabase.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Checks the translation between the library's objects and their stored rows, with MemoryBank in
// the place of the database. A typical test saves an index or a content object, edits the loaded
// copy or the bank's records, saves again and compares the JSON left behind, the ids put or
// deleted and the number of digests asked for. Loading matters as much as saving, because it also
// notes in the bank which rows were read, and later saves depend on that. Files that have to be
// hashed are really written to a temporary folder.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One device with one session whose file exists and holds "abc". The session keeps the helper's
// size of 1000 although the file has 3 bytes, so a test can tell the size the device reported from
// the size measured on disk.
struct IndexFixture {
    QTemporaryDir dir;
    SessionStorage storage{dir.path()};
    DownloadIndex index;
    IndexFixture() {
        DashSession s = session(QStringLiteral("a_0001.xrz"), QStringLiteral("05/03/2024"));
        s.bestLapNumber = 3;
        s.bestLapMs = 61900;
        const QString path = dir.path() + QStringLiteral("/MyChron - Kart 1/2024-03-05/a_0001.xrz");
        writeFile(path, "abc");
        // The device was last seen at 15:00 and the session downloaded at 14:00, so that two
        // swapped dates would show in the stored rows.
        DeviceRecord d{device(1234), at(2024, 3, 5, 15), {}, true, std::nullopt};
        d.sessions.insert(s.id(), DownloadRecord{s, path, std::nullopt, at(2024, 3, 5, 14),
                                                 QList<qint64>{62000, 61900}});
        index.devices.insert(QStringLiteral("1234"), d);
    }
};

// One of every kind of library content, each with its optional parts.
LibraryFile everyKindOfContent() {
    LibraryFile f;
    SessionTags t;
    t.driver = QStringLiteral("Ana");
    t.excludedLaps = QList<qint64>{3};
    t.lapColors = QMap<QString, QString>{{QStringLiteral("7"), QStringLiteral("#F26B1D")}};
    t.video = SessionVideo{QStringLiteral("/v.mp4"), 1.5};
    f.tags.insert(QStringLiteral("1#a|d|t|1"), t);
    DriverRecord d;
    // The ids are given in lower case here, and the rows are expected under the same ids in upper
    // case.
    d.id = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-55555555aaaa"));
    d.name = QStringLiteral("Ana");
    f.drivers = QList<DriverRecord>{d};
    TrackRecord tr;
    tr.id = QUuid::fromString(QStringLiteral("21111111-2222-3333-4444-55555555aaaa"));
    tr.name = QStringLiteral("Granja");
    f.tracks = QList<TrackRecord>{tr};
    ChampionshipRecord c;
    c.id = QUuid::fromString(QStringLiteral("31111111-2222-3333-4444-55555555aaaa"));
    c.name = QStringLiteral("Copa");
    // A line break and an accented letter, to pin how they are stored: the break as the escape \n,
    // the letter as plain UTF-8.
    c.category = QStringLiteral("Mirim\nSênior");
    f.championships = QList<ChampionshipRecord>{c};
    TrackMap m;
    m.id = QUuid::fromString(QStringLiteral("41111111-2222-3333-4444-55555555aaaa"));
    m.track = QStringLiteral("Granja");
    m.name = QStringLiteral("Mapa");
    m.source = QStringLiteral("volta");
    f.maps = QList<TrackMap>{m};
    f.mathChannels =
        QList<MathChannel>{MathChannel{QStringLiteral("Vel Max"), QStringLiteral("max(v)"),
                                       QStringLiteral("km/h"), 10, QStringLiteral("G"), QString()}};
    // Corners and offset share the key "granja" and must end up in one settings row, while the
    // rotation below has a key of its own and gets a second row.
    f.corners = QMap<QString, QList<CornerLabel>>{
        {QStringLiteral("granja"), {CornerLabel{-23.5, -46.25, QStringLiteral("S do Senna")}}}};
    f.offsets = QMap<QString, MapOffset>{{QStringLiteral("granja"), MapOffset{2.5, -3}}};
    f.rotations = QMap<QString, double>{{QStringLiteral("sem pista"), 270}};
    f.dismissed = QMap<QString, QStringList>{{QStringLiteral("driver"), {QStringLiteral("zé")}}};
    return f;
}

}  // namespace

TEST(LibraryRows, IndexRowsAreStoredAsCompactSortedJsonWithRelativePaths) {
    IndexFixture fx;
    MemoryBank bank;
    LibraryRows::save(fx.index, bank, fx.storage);

    EXPECT_EQ(bank.json(Collection::devices, QStringLiteral("1234")),
              QByteArray(R"({"info":{"firmware":"1.2","host":"10.0.0.1","model":"MyChron 6",)"
                         R"("name":"Kart 1","serial":1234,"wifiConfigName":"AiM-MYC6-1"},)"
                         R"("lastSeen":"2024-03-05T15:00:00Z","serialFolder":true})"));
    // A session row's id is the device's key, a "#" and the session's id, which joins file name,
    // date, time and size with "|".
    const QString sid = QStringLiteral("1234#a_0001.xrz|05/03/2024|10:00:00|1000");
    // The SHA-256 of "abc", the bytes the fixture wrote; it serves both as a value in the session
    // row and as the id of the file row.
    const QString sha =
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(
        bank.json(Collection::sessions, sid),
        QByteArray(R"({"device":"1234","downloadedAt":"2024-03-05T14:00:00Z",)"
                   R"("file":"MyChron - Kart 1/2024-03-05/a_0001.xrz","lapTimesMs":[62000,61900],)"
                   R"("session":{"bestLapMs":61900,"bestLapNumber":3,"date":"05/03/2024",)"
                   R"("driver":"PILOTO 7","fileName":"a_0001.xrz","laps":10,"size":1000,)"
                   R"("time":"10:00:00","track":"Interlagos"},"sha256":")" +
                   sha.toLatin1() + R"("})"));
    // The size is 3, counted from the content, and not the 1000 that the session row carries.
    EXPECT_EQ(bank.json(Collection::files, sha),
              QByteArray(R"({"kind":"xrz","name":"a_0001.xrz",)"
                         R"("path":"MyChron - Kart 1/2024-03-05/a_0001.xrz","size":3})"));
}

TEST(LibraryRows, LibraryRowsAreStoredAsCompactSortedJsonUnderTheirIds) {
    MemoryBank bank;
    const LibraryFile f = everyKindOfContent();
    LibraryRows::save(f, bank);

    EXPECT_EQ(bank.json(Collection::tags, QStringLiteral("1#a|d|t|1")),
              QByteArray(R"({"driver":"Ana","excludedLaps":[3],"lapColors":{"7":"#F26B1D"},)"
                         R"("video":{"offset":1.5,"path":"/v.mp4"}})"));
    // Empty texts are written out, but the driver's unset `mychronName` leaves no key. In the
    // track row below the field of that name is a plain text and is written even when empty.
    EXPECT_EQ(
        bank.json(Collection::drivers, QStringLiteral("11111111-2222-3333-4444-55555555AAAA")),
        QByteArray(R"({"category":"","id":"11111111-2222-3333-4444-55555555AAAA",)"
                   R"("name":"Ana","notes":"","number":"","weightKg":""})"));
    EXPECT_EQ(bank.json(Collection::tracks, QStringLiteral("21111111-2222-3333-4444-55555555AAAA")),
              QByteArray(R"({"city":"","direction":"","id":"21111111-2222-3333-4444-55555555AAAA",)"
                         R"("lengthM":"","mychronName":"","name":"Granja","notes":""})"));
    EXPECT_EQ(
        bank.json(Collection::championships,
                  QStringLiteral("31111111-2222-3333-4444-55555555AAAA")),
        QByteArray(R"({"category":"Mirim\nSênior","id":"31111111-2222-3333-4444-55555555AAAA",)"
                   R"("location":"","name":"Copa","notes":"","season":"","track":""})"));
    EXPECT_EQ(bank.json(Collection::maps, QStringLiteral("41111111-2222-3333-4444-55555555AAAA")),
              QByteArray(R"({"id":"41111111-2222-3333-4444-55555555AAAA","name":"Mapa",)"
                         R"("points":[],"sectors":[],"source":"volta","track":"Granja"})"));
    // Maps carry their place in the list as the order, starting at 0, since their ids say nothing
    // about it.
    EXPECT_EQ(bank.data[Collection::maps].first().order, 0.0);
    // The id is the channel's name in lower case; the name inside the row keeps its capitals.
    EXPECT_EQ(bank.json(Collection::mathChannels, QStringLiteral("vel max")),
              QByteArray(R"j({"comment":"","formula":"max(v)","frequency":10,"group":"G",)j"
                         R"("name":"Vel Max","unit":"km/h"})"));
    EXPECT_EQ(bank.json(Collection::trackSettings, QStringLiteral("granja")),
              QByteArray(R"({"corners":[{"lat":-23.5,"lon":-46.25,"name":"S do Senna"}],)"
                         R"("offset":{"east":2.5,"north":-3}})"));
    // A setting that is absent leaves no key, so this row has neither corners nor an offset.
    EXPECT_EQ(bank.json(Collection::trackSettings, QStringLiteral("sem pista")),
              QByteArray(R"({"rotation":270})"));
    // One row per dismissed name, with the field in front of the id, so that the same name can be
    // dismissed in two fields.
    EXPECT_EQ(bank.json(Collection::dismissed, QStringLiteral("driver:zé")),
              QByteArray(R"({"field":"driver","name":"zé"})"));
}

TEST(LibraryRows, IndexLoadOfSaveGivesTheSameIndex) {
    IndexFixture fx;
    MemoryBank bank;
    LibraryRows::save(fx.index, bank, fx.storage);
    MemoryBank::Record before = bank.data[Collection::sessions].first();
    const DownloadIndex back = LibraryRows::loadIndex(bank, fx.storage);
    EXPECT_EQ(back, fx.index);

    // Saving the loaded index again reads no file and changes no record.
    bank.resetCounters();
    LibraryRows::save(back, bank, fx.storage);
    EXPECT_EQ(bank.filesRead, 0);
    // The bank counts calls and not changes, so 0 means that the save did not even offer an
    // unchanged row.
    EXPECT_EQ(bank.puts, 0);
    EXPECT_EQ(bank.deletes, 0);
    EXPECT_EQ(bank.data[Collection::sessions].first().json, before.json);
}

// A save looks again only at the records that changed since the index was loaded or last saved:
// an unchanged record's file is not looked up (let alone read) and its rows are not written,
// whether the rows came from the load or from an earlier save.
TEST(LibraryRows, ASaveLooksOnlyAtTheRecordsThatChanged) {
    // The folder name has spaces and an accent, which the paths must survive on their way to
    // relative form and back.
    QTemporaryDir dir;
    const SessionStorage storage(dir.path() + QStringLiteral("/Área de Trabalho/Zavora"));
    DownloadIndex idx;
    DeviceRecord d{device(5), at(2024, 3, 1), {}, std::nullopt, std::nullopt};
    QList<DashSession> sessions;
    for (const char* name : {"a.xrz", "b.xrz", "c.xrz"}) {
        const DashSession s = session(QLatin1String(name), QStringLiteral("01/03/2024"));
        const QString path = storage.root() + QStringLiteral("/Kart 5/2024-03-01/") + s.fileName;
        // Each file holds its own name, which gives three different digests and so three file
        // rows.
        writeFile(path, s.fileName.toUtf8());
        d.sessions.insert(s.id(), {s, path, {}, at(2024, 3, 1), {}});
        sessions.append(s);
    }
    idx.devices.insert(QStringLiteral("5"), d);
    MemoryBank bank;
    LibraryRows::save(idx, bank, storage);
    ASSERT_EQ(bank.count(Collection::files), 3);

    DownloadIndex loaded = LibraryRows::loadIndex(bank, storage);
    // Touches the device row and the middle session, and leaves the sessions before and after it
    // as they were.
    const auto changeOne = [&](DownloadIndex& index, qint64 lap) {
        DeviceRecord& rec = index.devices[QStringLiteral("5")];
        rec.lastSeen = rec.lastSeen->addSecs(60);
        rec.sessions[sessions[1].id()].lapTimesMs = QList<qint64>{lap};
    };
    // The first round saves over rows that came from the load, the second over rows that the first
    // round's save left.
    for (qint64 lap : {61000, 60500}) {
        SCOPED_TRACE(lap);
        changeOne(loaded, lap);
        bank.resetCounters();
        LibraryRows::save(loaded, bank, storage);
        // One question for the changed session, and none for its two neighbours. No file is read,
        // because the first save already left the digest in this bank's cache.
        EXPECT_EQ(bank.hashCalls, 1);
        EXPECT_EQ(bank.filesRead, 0);
        EXPECT_EQ(bank.putIds.value(Collection::devices), QStringList{"5"});
        EXPECT_EQ(bank.putIds.value(Collection::sessions),
                  QStringList{QStringLiteral("5#") + sessions[1].id()});
        EXPECT_TRUE(bank.putIds.value(Collection::files).isEmpty());
        EXPECT_EQ(LibraryRows::loadIndex(bank, storage), loaded);
    }
}

// A computer writes only what it read or took itself. Two computers share a record; this one
// has not got the file (or its file row) yet, and its save after an unrelated change keeps the
// digest the row was read with: a digest it did not take is not written as none, and the file
// row of that digest, when it came too, stays. The same holds whether the record itself changed
// here or not.
TEST(LibraryRows, ASaveKeepsTheDigestOfAFileThisComputerHasNotHashed) {
    IndexFixture fx;
    // Stands for the other computer, which has the file and took its digest.
    MemoryBank other;
    LibraryRows::save(fx.index, other, fx.storage);
    const QString sid = QStringLiteral("1234#a_0001.xrz|05/03/2024|10:00:00|1000");
    const QByteArray stored = other.json(Collection::sessions, sid);
    ASSERT_TRUE(stored.contains("\"sha256\":\""));

    for (const auto& [changedHere, fileRow] :
         {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(QStringLiteral("changed here: %1, file row: %2")
                         .arg(changedHere)
                         .arg(fileRow)
                         .toStdString());
        // This computer's record database: the rows as they came, with or without the file row.
        MemoryBank bank;
        // The records are copied straight into the map, without the digest cache, so this bank
        // cannot answer from an earlier reading of the file.
        bank.data[Collection::devices] = other.data[Collection::devices];
        bank.data[Collection::sessions] = other.data[Collection::sessions];
        if (fileRow) bank.data[Collection::files] = other.data[Collection::files];
        QTemporaryDir here;
        const SessionStorage storage(here.path());
        const QString rel = QStringLiteral("MyChron - Kart 1/2024-03-05/a_0001.xrz");
        DownloadIndex loaded = LibraryRows::loadIndex(bank, storage);
        // Guards the setup: if the file existed here, the save could take the digest anew and the
        // test would prove nothing.
        ASSERT_FALSE(QFileInfo::exists(storage.root() + u'/' + rel));

        DeviceRecord& d = loaded.devices[QStringLiteral("1234")];
        // The device changes in all four cases, so each save has something to write even when the
        // session is untouched.
        d.lastSeen = d.lastSeen->addSecs(60);
        if (changedHere) d.sessions.first().lapTimesMs = QList<qint64>{60000};
        bank.resetCounters();
        LibraryRows::save(loaded, bank, storage);
        const QJsonObject row = libjson::parseObject(bank.json(Collection::sessions, sid));
        EXPECT_EQ(row.value("sha256"), libjson::parseObject(stored).value("sha256"));
        // An unchanged session is not put again: its digest stays because the row is left alone. A
        // changed one is rewritten, and then the digest has to be carried over.
        EXPECT_EQ(bank.putIds.value(Collection::sessions).size(), changedHere ? 1 : 0);
        // The file row, when there was one, stays as it was read.
        const QString sha = libjson::parseObject(stored).value("sha256").toString();
        EXPECT_EQ(bank.count(Collection::files), fileRow ? 1 : 0);
        if (fileRow)
            EXPECT_EQ(bank.json(Collection::files, sha), other.json(Collection::files, sha));
        EXPECT_TRUE(bank.putIds.value(Collection::files).isEmpty());
        EXPECT_TRUE(bank.deletedIds.value(Collection::files).isEmpty());
    }
}

// A save writes the fields this computer changed since it read the row, over the record as
// stored now: what another computer wrote meanwhile (a new download of the session with its
// digest) and fields this version does not know stay as they are.
TEST(LibraryRows, ASaveWritesOnlyTheFieldsItChangedOverTheStoredRecord) {
    IndexFixture fx;
    MemoryBank bank;
    LibraryRows::save(fx.index, bank, fx.storage);
    DownloadIndex loaded = LibraryRows::loadIndex(bank, fx.storage);
    const QString sid = QStringLiteral("1234#a_0001.xrz|05/03/2024|10:00:00|1000");

    // Another computer's change arrives in the record database.
    QJsonObject remote = libjson::parseObject(bank.json(Collection::sessions, sid));
    remote.insert("downloadedAt", QStringLiteral("2024-03-06T09:00:00Z"));
    remote.insert("sha256", QStringLiteral("f").repeated(64));
    remote.insert("novoCampo", 7);
    // Written directly into the map, so the loaded index still holds the older download time and
    // knows nothing of the new field.
    bank.data[Collection::sessions][sid].json = libjson::compact(remote);

    // This computer, not reloaded yet, changes the laps of its copy.
    loaded.devices[QStringLiteral("1234")].sessions.first().lapTimesMs = QList<qint64>{60000};
    LibraryRows::save(loaded, bank, fx.storage);
    // The expected row is the remote one with new laps. The download time in memory is still 5
    // March, but it was not changed here, so the stored 6 March must win over it.
    QJsonObject expected = remote;
    expected.insert("lapTimesMs", QJsonArray{60000});
    EXPECT_EQ(libjson::parseObject(bank.json(Collection::sessions, sid)), expected);
}

// Fields another client (a newer version) keeps in a record, which this version does not know,
// stay when this computer changes the record after reading it: a save writes no field it did not
// read, nor takes one away. Every kind of row, in the index and in the library's content.
TEST(LibraryRows, FieldsThisVersionDoesNotKnowStayThroughItsSaves) {
    IndexFixture fx;
    MemoryBank bank;
    LibraryRows::save(fx.index, bank, fx.storage);
    const QString sid = QStringLiteral("1234#a_0001.xrz|05/03/2024|10:00:00|1000");
    // Adds a field that holds an object, so that a nested value has to survive too. Unlike in the
    // test before, it is already in the row when the row is read.
    const auto withNewField = [&](Collection c, const QString& id) {
        QJsonObject row = libjson::parseObject(bank.json(c, id));
        row.insert("novoCampo", QJsonObject{{"versao", 3}});
        bank.data[c][id].json = libjson::compact(row);
    };
    withNewField(Collection::sessions, sid);
    withNewField(Collection::devices, QStringLiteral("1234"));

    // Read after the other client wrote; then this computer changes the laps and the device.
    DownloadIndex loaded = LibraryRows::loadIndex(bank, fx.storage);
    loaded.devices[QStringLiteral("1234")].sessions.first().lapTimesMs = QList<qint64>{60000};
    loaded.devices[QStringLiteral("1234")].lastSeen = at(2024, 4, 1);
    LibraryRows::save(loaded, bank, fx.storage);
    for (const auto& [c, id] : {std::pair{Collection::sessions, sid},
                                std::pair{Collection::devices, QStringLiteral("1234")}}) {
        const QJsonObject row = libjson::parseObject(bank.json(c, id));
        EXPECT_EQ(row.value("novoCampo"), QJsonValue(QJsonObject{{"versao", 3}}))
            << id.toStdString();
    }
    EXPECT_EQ(libjson::parseObject(bank.json(Collection::sessions, sid)).value("lapTimesMs"),
              QJsonArray{60000});

    // A driver of the library's content, its number changed here.
    LibraryFile f;
    DriverRecord d;
    d.name = QStringLiteral("Zeca Valência");
    f.drivers = QList<DriverRecord>{d};
    LibraryRows::save(f, bank);
    // The id is taken from the bank, as the test does not choose one for the driver.
    const QString did = bank.list(Collection::drivers).front().first;
    withNewField(Collection::drivers, did);
    // Loaded after the field was added, so the driver is saved over a row that was read with it.
    LibraryFile read = LibraryRows::loadDatabase(bank);
    (*read.drivers)[0].number = QStringLiteral("27");
    LibraryRows::save(read, bank);
    const QJsonObject driver = libjson::parseObject(bank.json(Collection::drivers, did));
    EXPECT_EQ(driver.value("novoCampo"), QJsonValue(QJsonObject{{"versao", 3}}));
    EXPECT_EQ(driver.value("number"), QJsonValue(QStringLiteral("27")));
}

// A save of the rows a store changed writes those rows alone and looks at no other record: not
// even one whose file is not there, which a save of the whole index looks up each time. A file
// row goes with the last record that used it, and stays (as the remaining record's) while
// another uses it.
TEST(LibraryRows, ASaveOfTheChangedRowsWritesThemAlone) {
    QTemporaryDir dir;
    const SessionStorage storage(dir.path() + QStringLiteral("/Vídeos/Zavora"));
    DownloadIndex idx;
    DeviceRecord d{device(5), at(2024, 3, 1), {}, std::nullopt, std::nullopt};
    QStringList ids;
    for (const char* name : {"a.xrz", "b.xrz", "c.xrz", "d.xrz", "longe.xrz"}) {
        const DashSession s = session(QLatin1String(name), QStringLiteral("01/03/2024"));
        const QString path = storage.root() + QStringLiteral("/Kart 5/2024-03-01/") + s.fileName;
        // a and b hold the same bytes; the last file is not on this computer.
        if (s.fileName != QStringLiteral("longe.xrz"))
            writeFile(path, s.fileName == QStringLiteral("b.xrz") ? QByteArray("a.xrz")
                                                                  : s.fileName.toUtf8());
        // Five sessions but three file rows: "a" and "b" share a digest, "c" and "d" have their
        // own, and "longe" has no file to hash.
        d.sessions.insert(s.id(), {s, path, {}, at(2024, 3, 1), {}});
        ids.append(QStringLiteral("5#") + s.id());
    }
    idx.devices.insert(QStringLiteral("5"), d);
    MemoryBank bank;
    LibraryRows::save(idx, bank, storage);
    ASSERT_EQ(bank.count(Collection::files), 3);
    DownloadIndex loaded = LibraryRows::loadIndex(bank, storage);
    // Cuts the leading "5#" off a row id, which leaves the key used in the device's map of
    // sessions.
    const auto own = [&](int i) { return ids[i].mid(2); };

    // A step has to do two things, edit `loaded` and name the edited session in the changes,
    // because this kind of save looks only at the sessions it is told about.
    struct Step {
        const char* what;
        std::function<void(LibraryRows::IndexChanges&)> change;
        QStringList sessionsPut, sessionsDeleted, filesDeleted;
        int files;
    };
    // The steps build on each other: "b" can take the shared file row with it only because "a" is
    // already gone by then.
    const Step steps[] = {
        {"laps of c",
         [&](LibraryRows::IndexChanges& c) {
             loaded.devices[QStringLiteral("5")].sessions[own(2)].lapTimesMs = QList<qint64>{1};
             c.session(QStringLiteral("5"), own(2));
         },
         {ids[2]},
         {},
         {},
         3},
        {"a removed, b keeps the shared file row",
         [&](LibraryRows::IndexChanges& c) {
             loaded.devices[QStringLiteral("5")].sessions.remove(own(0));
             // A removed session is named in the same way as a changed one; that it is missing
             // from the index is what turns the change into a deletion.
             c.session(QStringLiteral("5"), own(0));
         },
         {},
         {ids[0]},
         {},
         3},
        {"b removed, the file row goes with it",
         [&](LibraryRows::IndexChanges& c) {
             loaded.devices[QStringLiteral("5")].sessions.remove(own(1));
             c.session(QStringLiteral("5"), own(1));
         },
         {},
         {ids[1]},
         {QString::fromLatin1(
             QCryptographicHash::hash("a.xrz", QCryptographicHash::Sha256).toHex())},
         2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        LibraryRows::IndexChanges changes;
        step.change(changes);
        bank.resetCounters();
        LibraryRows::save(loaded, bank, storage, changes);
        EXPECT_EQ(bank.putIds.value(Collection::sessions), step.sessionsPut);
        EXPECT_EQ(bank.deletedIds.value(Collection::sessions), step.sessionsDeleted);
        EXPECT_EQ(bank.deletedIds.value(Collection::files), step.filesDeleted);
        EXPECT_TRUE(bank.putIds.value(Collection::devices).isEmpty());
        // A changed session costs one question about its digest and a removed one costs none. The
        // session whose file is not there would add a question if it were looked at.
        EXPECT_EQ(bank.hashCalls, step.sessionsPut.size());
        EXPECT_EQ(bank.count(Collection::files), step.files);
        // Shows that naming the changed rows was enough: the bank as a whole still matches the
        // index.
        EXPECT_EQ(LibraryRows::loadIndex(bank, storage), loaded);
    }
    // The whole save of the same index finds nothing left to write.
    bank.resetCounters();
    LibraryRows::save(loaded, bank, storage);
    EXPECT_EQ(bank.puts, 0);
    EXPECT_EQ(bank.deletes, 0);
}

TEST(LibraryRows, LibraryContentLoadOfSaveGivesTheSameContent) {
    MemoryBank bank;
    LibraryFile f;
    f.tags.insert(QStringLiteral("k"), SessionTags{});
    // A note that is present but empty. It must come back as such and not as an absent note, which
    // is a different value.
    f.tags[QStringLiteral("k")].notes = QString();
    DriverRecord d;
    d.name = QStringLiteral("Ana");
    d.mychronName = QStringLiteral("ANA");
    f.drivers = QList<DriverRecord>{d};
    // Set to empty lists and not left unset, since the comparison at the end tells the two apart.
    f.tracks = QList<TrackRecord>{};
    f.championships = QList<ChampionshipRecord>{};
    TrackMap a, b, c;
    a.id = QUuid::createUuid();
    b.id = QUuid::createUuid();
    c.id = QUuid::createUuid();
    a.name = QStringLiteral("A");
    b.name = QStringLiteral("B");
    c.name = QStringLiteral("C");
    // Not in alphabetical order, and the ids are random, so the list can come back the same only
    // through the stored order.
    f.maps = QList<TrackMap>{c, a, b};
    // By id these two would come as "a", "z"; the stored order has to bring "Z" back first.
    f.mathChannels = QList<MathChannel>{MathChannel{QStringLiteral("Z"), {}, {}, 1, {}, {}},
                                        MathChannel{QStringLiteral("a"), {}, {}, 2, {}, {}}};
    f.corners = QMap<QString, QList<CornerLabel>>{};
    f.offsets = QMap<QString, MapOffset>{{QStringLiteral("x"), MapOffset{1, 2}}};
    f.rotations = QMap<QString, double>{{QStringLiteral("x"), 90}};
    f.dismissed = QMap<QString, QStringList>{
        {QStringLiteral("channel"), {QStringLiteral("a"), QStringLiteral("b")}}};
    LibraryRows::save(f, bank);
    EXPECT_EQ(LibraryRows::loadDatabase(bank), f);
}

TEST(LibraryRows, UndecodableRecordIsSkippedAndNeverDeletedBySave) {
    MemoryBank bank;
    // The name is a number, so this row does not decode as a driver.
    bank.put(Collection::drivers, {{QStringLiteral("bad"), R"({"name":3})", std::nullopt}});
    DriverRecord d;
    d.name = QStringLiteral("Ana");
    bank.put(Collection::drivers,
             {BankItem{libjson::uuidText(d.id), libjson::compact(d.toJson()), std::nullopt}});
    LibraryFile f = LibraryRows::loadDatabase(bank);
    ASSERT_EQ(f.drivers->size(), 1);
    // Removing the one driver that was read must delete its row, and that row alone: the save has
    // no driver for "bad" either, but must not take this for a deletion.
    f.drivers->clear();
    LibraryRows::save(f, bank);
    EXPECT_EQ(bank.count(Collection::drivers), 1);
    EXPECT_TRUE(bank.data[Collection::drivers].contains(QStringLiteral("bad")));
}

// Every field of every kind of row in a shape this version does not know, and rows of one kind
// stored in another kind's collection: a row that does not read is logged once with its id and
// the reason, and neither a save of what was read nor a write of an item with its id changes or
// deletes it (a placeholder device made for the sessions of an unreadable device row included).
TEST(LibraryRows, RowsThatDoNotReadAreKeptAsTheyAreAndLoggedOnce) {
    IndexFixture fx;
    MemoryBank valid;
    // Both saves go into one bank, which then holds good rows of the index and of the library's
    // content to spoil one at a time.
    LibraryRows::save(fx.index, valid, fx.storage);
    LibraryRows::save(everyKindOfContent(), valid);
    const QList<QByteArray> shapes{R"([{"estranho":true}])",
                                   R"({"estranho":true})",
                                   R"("texto")",
                                   "-1.5",
                                   "1e300",
                                   "true",
                                   "null"};
    struct Case {
        Collection collection;
        QString id;
        QByteArray json;
        QString what;
    };
    QList<Case> cases;
    for (Collection c : LocalDatabase::allCollections()) {
        for (auto row = valid.data[c].cbegin(); row != valid.data[c].cend(); ++row) {
            const QJsonObject object = QJsonDocument::fromJson(row->json).object();
            for (const QString& key : object.keys())
                for (const QByteArray& shape : shapes) {
                    QJsonObject changed = object;
                    // A bare value such as -1.5 is not a document that the parser takes in all
                    // versions of Qt, so each shape is read as the one item of an array and taken
                    // out again.
                    changed.insert(key, QJsonDocument::fromJson("[" + shape + "]").array().at(0));
                    cases.append({c, row.key(),
                                  QJsonDocument(changed).toJson(QJsonDocument::Compact),
                                  LocalDatabase::rawValue(c) + u'.' + key + u'=' + shape});
                }
            // A row of every other kind under this id.
            for (Collection other : LocalDatabase::allCollections())
                if (other != c && !valid.data[other].isEmpty())
                    cases.append({c, row.key(), valid.data[other].first().json,
                                  LocalDatabase::rawValue(c) + QStringLiteral(" holding ") +
                                      LocalDatabase::rawValue(other)});
        }
    }
    int unreadable = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        // Each case starts from a fresh copy of the good rows, so that exactly one row is spoiled.
        MemoryBank bank = valid;
        // The copy brings along what the source bank noted as read. Without clearing it, the
        // spoiled row could pass for one that was read, and the case would be skipped below.
        bank.baseline.clear();
        bank.data[c.collection][c.id].json = c.json;
        velmora_test::LogLines log(QStringLiteral("com.zavora.download"));
        DownloadIndex index;
        LibraryFile content;
        // Loads twice with the same bank and the same log, so that a message repeated at each load
        // would be counted as 2.
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_NO_THROW(index = LibraryRows::loadIndex(bank, fx.storage));
            ASSERT_NO_THROW(content = LibraryRows::loadDatabase(bank));
        }
        // A row that reads is in the baseline (the one file row is a session's).
        if (bank.baseline.value(c.collection).contains(c.id)) continue;
        ++unreadable;
        // The closing parenthesis ends the id, so an id that merely begins with this one is not
        // counted.
        const QString named = LocalDatabase::rawValue(c.collection) + u'/' + c.id + u')';
        EXPECT_EQ(log.count(named), 1) << log.lines().join('\n').toStdString();
        bank.resetCounters();
        LibraryRows::save(index, bank, fx.storage);
        LibraryRows::save(content, bank);
        // Offers the good row under the spoiled row's id. Even readable content may not replace a
        // record that could not be read.
        LibraryRows::writeCollection(bank, c.collection,
                                     {{c.id, valid.json(c.collection, c.id), std::nullopt}});
        EXPECT_EQ(bank.json(c.collection, c.id), c.json);
        // The unchanged JSON alone would not show a row that was put again with the same bytes, so
        // the ids asked for are checked too.
        EXPECT_FALSE(bank.putIds.value(c.collection).contains(c.id));
        EXPECT_FALSE(bank.deletedIds.value(c.collection).contains(c.id));
    }
    // The table reaches rows that do not read in every collection.
    EXPECT_GT(unreadable, 100);
}

// A deletion of records this computer never read (another computer's tags of a session deleted
// here) is stamped for them too: each gets an empty record, then the deletion; records it read
// are left to the save, and records it could not read are left alone.
TEST(LibraryRows, BuryingDeletesOnlyRecordsThisComputerNeverRead) {
    MemoryBank bank;
    // The second row has a list where the driver's text belongs, so it is stored but does not
    // read.
    bank.put(Collection::tags, {{QStringLiteral("lida"), R"({"driver":"Ana"})", std::nullopt},
                                {QStringLiteral("ilegível"), R"({"driver":[1]})", std::nullopt}});
    // The result is not needed. The call is made for what it notes in the bank, which is how bury
    // tells a row that was read, or failed to read, from an unknown one.
    LibraryRows::loadDatabase(bank);
    bank.resetCounters();
    EXPECT_EQ(LibraryRows::bury(bank, Collection::tags,
                                {QStringLiteral("lida"), QStringLiteral("ilegível"),
                                 QStringLiteral("de outro computador")}),
              1);
    // The same id is put and then deleted: the record has to exist before its deletion can be
    // recorded.
    EXPECT_EQ(bank.putIds.value(Collection::tags), QStringList{"de outro computador"});
    EXPECT_EQ(bank.deletedIds.value(Collection::tags), QStringList{"de outro computador"});
    EXPECT_EQ(bank.json(Collection::tags, QStringLiteral("lida")), R"({"driver":"Ana"})");
    EXPECT_EQ(bank.json(Collection::tags, QStringLiteral("ilegível")), R"({"driver":[1]})");
}

TEST(LibraryRows, SessionRowWithoutDeviceRowGetsAPlaceholderDevice) {
    MemoryBank bank;
    const DashSession s = session(QStringLiteral("x.xrz"), QStringLiteral("01/01/2024"));
    // The row names device "99", while its id below begins with "77", to show which of the two
    // decides.
    LibraryRows::SessionRow row{
        QStringLiteral("99"), s,           QStringLiteral("x.xrz"), std::nullopt, at(2024, 1, 1),
        std::nullopt,         std::nullopt};
    // The first id has a second "#", the other has none. The session's key is what follows the
    // first "#", here with "#extra" still on it, and the row without any "#" gives no session.
    bank.put(Collection::sessions,
             {{QStringLiteral("77#") + s.id() + QStringLiteral("#extra"),
               QJsonDocument(row.toJson()).toJson(QJsonDocument::Compact), std::nullopt},
              {QStringLiteral("no-hash"),
               QJsonDocument(row.toJson()).toJson(QJsonDocument::Compact), std::nullopt}});
    // The root ends in a slash, and the path must still come out as "/lib/x.xrz" with a single
    // one.
    const DownloadIndex idx = LibraryRows::loadIndex(bank, SessionStorage(QStringLiteral("/lib/")));
    ASSERT_EQ(idx.devices.size(), 1);
    const DeviceRecord& d = idx.devices.value(QStringLiteral("99"));
    // The placeholder takes the key as its name, with an unknown model and serial 0, so the
    // session stays reachable without a device row.
    EXPECT_EQ(d.info.name, QStringLiteral("99"));
    EXPECT_EQ(d.info.model, DeviceModel::unknown);
    EXPECT_EQ(d.info.serial, 0u);
    ASSERT_EQ(d.sessions.size(), 1);
    EXPECT_EQ(d.sessions.firstKey(), s.id() + QStringLiteral("#extra"));
    EXPECT_EQ(d.sessions.first().xrzPath, QStringLiteral("/lib/x.xrz"));
}

TEST(LibraryRows, RowsThatDoNotDecodeAsTheirTypeAreRejected) {
    struct Case {
        const char* what;
        QByteArray json;
    };
    // Each row has one thing wrong and is otherwise complete: a model name that is not known, a
    // date given as a number, and a date with half a second, since dates are read in whole
    // seconds.
    const Case deviceCases[] = {
        {"unknown model", R"({"info":{"firmware":"","host":"","model":"Outro","name":"",)"
                          R"("serial":1,"wifiConfigName":""}})"},
        {"numeric date", R"({"info":{"firmware":"","host":"","model":"MyChron","name":"",)"
                         R"("serial":1,"wifiConfigName":""},"lastSeen":1700000000})"},
        {"fractional seconds",
         R"({"info":{"firmware":"","host":"","model":"MyChron","name":"",)"
         R"("serial":1,"wifiConfigName":""},"lastSeen":"2024-01-01T00:00:00.5Z"})"},
    };
    for (const Case& c : deviceCases) {
        MemoryBank bank;
        bank.put(Collection::devices, {{QStringLiteral("1"), c.json, std::nullopt}});
        EXPECT_TRUE(
            LibraryRows::loadIndex(bank, SessionStorage(QStringLiteral("/l"))).devices.isEmpty())
            << c.what;
    }
    // Fields that are not optional: a corner needs its name, an offset needs "north", and the
    // track below lacks just "mychronName". None of them is filled in with a default.
    EXPECT_THROW(CornerLabel::fromJson(QJsonObject{{"lat", 1}, {"lon", 2}}), libjson::DecodeError);
    EXPECT_THROW(MapOffset::fromJson(QJsonObject{{"east", 1}}), libjson::DecodeError);
    EXPECT_THROW(TrackRecord::fromJson(
                     QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {"name", "a"},
                                 {"city", ""},
                                 {"lengthM", ""},
                                 {"direction", ""},
                                 {"notes", ""}}),
                 libjson::DecodeError);
}

TEST(LibraryRows, TwoSessionsWithTheSameBytesShareOneFileRowUntilBothAreGone) {
    QTemporaryDir dir;
    SessionStorage storage(dir.path());
    writeFile(dir.path() + QStringLiteral("/d/a.xrz"), "same");
    writeFile(dir.path() + QStringLiteral("/d/b.xrz"), "same");
    DownloadIndex idx;
    DeviceRecord d{device(5), std::nullopt, {}, std::nullopt, std::nullopt};
    const DashSession a = session(QStringLiteral("a.xrz"), QStringLiteral("01/01/2024"));
    const DashSession b = session(QStringLiteral("b.xrz"), QStringLiteral("01/01/2024"));
    d.sessions.insert(a.id(), {a, dir.path() + QStringLiteral("/d/a.xrz"), {}, at(2024, 1, 1), {}});
    d.sessions.insert(b.id(), {b, dir.path() + QStringLiteral("/d/b.xrz"), {}, at(2024, 1, 1), {}});
    idx.devices.insert(QStringLiteral("5"), d);
    MemoryBank bank;
    LibraryRows::save(idx, bank, storage);
    ASSERT_EQ(bank.count(Collection::files), 1);
    // One digest has room for one name, and it is that of "b", the later of the two sessions in
    // the order of their ids.
    EXPECT_TRUE(bank.data[Collection::files].first().json.contains("\"name\":\"b.xrz\""));
    // "b" still uses the digest after this, so the row has to stay until the sessions are cleared.
    idx.devices[QStringLiteral("5")].sessions.remove(a.id());
    LibraryRows::save(idx, bank, storage);
    EXPECT_EQ(bank.count(Collection::files), 1);
    idx.devices[QStringLiteral("5")].sessions.clear();
    LibraryRows::save(idx, bank, storage);
    EXPECT_EQ(bank.count(Collection::files), 0);
}

TEST(LibraryRows, MathChannelsWhoseLowerCaseNamesCollideAreStoredOnceUnderOneId) {
    MemoryBank bank;
    LibraryFile f;
    // "Vel" and "VEL" both become the id "vel". The first one is kept, with formula "a", and the
    // second is left out before the write, so the bank sees no repeated id.
    f.mathChannels =
        QList<MathChannel>{MathChannel{QStringLiteral("Vel"), QStringLiteral("a"), {}, 1, {}, {}},
                           MathChannel{QStringLiteral("VEL"), QStringLiteral("b"), {}, 1, {}, {}},
                           MathChannel{QStringLiteral("rpm"), QStringLiteral("c"), {}, 1, {}, {}}};
    LibraryRows::save(f, bank);
    EXPECT_FALSE(bank.duplicatePut);
    ASSERT_EQ(bank.count(Collection::mathChannels), 2);
    EXPECT_TRUE(
        bank.json(Collection::mathChannels, QStringLiteral("vel")).contains("\"formula\":\"a\""));
    // The order counts the channels that are stored: "rpm" is third in the list but gets 1,
    // because the repeated name takes no place.
    EXPECT_EQ(bank.data[Collection::mathChannels].value(QStringLiteral("rpm")).order, 1.0);
}

TEST(SessionTagsForm, TagsDecodeByTheirKeyRulesAndEncodeWithoutAbsentKeys) {
    using libjson::DecodeError;
    const SessionTags empty = SessionTags::fromJson(QJsonObject{});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(libjson::compact(empty.toJson()), QByteArray("{}"));
    SessionTags notes;
    // An empty note is still a note: the tags do not count as empty, and the key is written.
    notes.notes = QString();
    EXPECT_FALSE(notes.isEmpty());
    EXPECT_EQ(libjson::compact(notes.toJson()), QByteArray(R"({"notes":""})"));
    // The offset may be missing from a video and then stays out when written, instead of turning
    // into 0. The path may not, as a case below shows.
    const SessionTags video =
        SessionTags::fromJson(libjson::parseObject(R"({"video":{"path":"/v.mp4"}})"));
    EXPECT_EQ(libjson::compact(video.toJson()), QByteArray(R"({"video":{"path":"/v.mp4"}})"));
    // A number for a text, a lap that is not whole, a video without its path, and notes that are
    // not a list. Each of these rejects the whole record.
    const char* bad[] = {
        R"({"driver":3})",
        R"({"excludedLaps":[1.5]})",
        R"({"video":{"offset":2}})",
        R"({"annotations":{"lap":1}})",
    };
    for (const char* json : bad)
        EXPECT_THROW(SessionTags::fromJson(libjson::parseObject(json)), DecodeError) << json;
    // A lap note that does not read is left out alone; the record and its other notes stay.
    const char* badNote[] = {
        R"({"driver":"Ana","annotations":[{"lap":1,"time":2,"channel":"c","text":"t"}]})",
        R"({"driver":"Ana","annotations":[{"id":"11111111-2222-3333-4444-555555555555",)"
        R"("lap":"1","time":2,"channel":"c","text":"t"}]})",
    };
    for (const char* json : badNote) {
        const SessionTags read = SessionTags::fromJson(libjson::parseObject(json));
        EXPECT_EQ(read.driver, QStringLiteral("Ana")) << json;
        // With no readable note left the field is absent, not an empty list. The two notes fail
        // for different reasons: one has no id, the other gives its lap as text.
        EXPECT_FALSE(read.annotations.has_value()) << json;
    }
    // The first note has just a lap and is dropped; the complete one after it is kept, so a bad
    // note does not end the reading of the list.
    const SessionTags mixed = SessionTags::fromJson(libjson::parseObject(
        R"({"annotations":[{"lap":1},{"id":"11111111-2222-3333-4444-555555555555","lap":1,)"
        R"("time":2,"channel":"c","text":"fica"}]})"));
    ASSERT_TRUE(mixed.annotations.has_value());
    ASSERT_EQ(mixed.annotations->size(), 1);
    EXPECT_EQ(mixed.annotations->front().text, QStringLiteral("fica"));
    SessionTags t;
    // Setting a field trims the spaces and line breaks around the text, and a text with nothing
    // else in it clears the field.
    t.set(DatabaseField::driver, QStringLiteral("  Piloto 7 \n"));
    EXPECT_EQ(t.driver, QStringLiteral("Piloto 7"));
    t.set(DatabaseField::driver, QStringLiteral("   "));
    EXPECT_FALSE(t.driver.has_value());
    // Field names must match exactly: a capital letter is enough to make one unknown.
    EXPECT_FALSE(fieldFromRaw("Driver").has_value());
    EXPECT_FALSE(fieldFromRaw("categoria").has_value());
    // Track names that differ in case or in surrounding blanks share one key, and a blank name
    // gets the fixed key "sem pista", under which the settings of sessions without a track are
    // kept.
    EXPECT_EQ(cornerKey(QStringLiteral("  Granja\n")), cornerKey(QStringLiteral("GRANJA")));
    EXPECT_EQ(cornerKey(QStringLiteral("   ")), QStringLiteral("sem pista"));
}
