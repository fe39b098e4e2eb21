// Session storage and download index: folder names, storing files, names from loggers and the
// network, root-confined paths, and the index operations and "index.json" form.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Fixtures.h"
#include "library/DownloadIndex.h"
#include "library/SessionStorage.h"
#include "session/Zlib.h"

using namespace zavora;
using namespace zavora::test;

// Unsafe characters are replaced one for one, while a leading dot is kept and gets an underscore
// before it, so ".." becomes "_..". Empty and all-space names still have to give a usable folder
// name, hence "_". In "  Kart\t1\n" the leading spaces go, but the final newline turns into "_",
// so control characters are replaced before any trimming could drop them.
TEST(SessionStorage, SanitizeTurnsUnsafeCharactersIntoUnderscoresAndNeverGivesAHiddenName) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "_"},
        {"   ", "_"},
        {".oculto", "_.oculto"},
        {"a/b:c?d%e*f|g\"h<i>j\\k", "a_b_c_d_e_f_g_h_i_j_k"},
        {"  Kart\t1\n", "Kart_1_"},
        {"..", "_.."},
        {"MyChron - Kart 1", "MyChron - Kart 1"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SessionStorage::sanitize(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// The passed name wins even when the flag asks for the serial. Without a name, the flag decides
// whether " - 0" is added to "MyChron - Kart". The returned folders end in "/", which lets the
// other tests append a file name directly.
TEST(SessionStorage, DeviceFolderPrefersThePassedNameThenTheSerialForm) {
    SessionStorage s(QStringLiteral("/lib"));
    DeviceInfo d = device(0, QStringLiteral("Kart"));
    EXPECT_EQ(s.deviceFolder(d, true, QStringLiteral("Meu")), QStringLiteral("/lib/Meu/"));
    EXPECT_EQ(s.deviceFolder(d, true, std::nullopt), QStringLiteral("/lib/MyChron - Kart - 0/"));
    EXPECT_EQ(s.deviceFolder(d, false, std::nullopt), QStringLiteral("/lib/MyChron - Kart/"));
    // Dates are read as day/month/year and a two-digit year lands in the 2000s, so "31/12/99"
    // gives 2099-12-31. The next case is already in year-month-day order, is not accepted as a
    // date, and goes to "sem-data" rather than failing.
    EXPECT_EQ(s.sessionFolder(d, session("a.xrz", "31/12/99"), false, std::nullopt),
              QStringLiteral("/lib/MyChron - Kart/2099-12-31/"));
    EXPECT_EQ(s.sessionFolder(d, session("a.xrz", "2024-03-05"), false, std::nullopt),
              QStringLiteral("/lib/MyChron - Kart/sem-data/"));
}

TEST(SessionStorage, StoringMovesTheFileIntoItsDayFolderAndRemovesAnOldPartFile) {
    QTemporaryDir dir;
    SessionStorage s(dir.path() + QStringLiteral("/lib"));
    const DashSession ses = session(QStringLiteral("a_0004.xrz"), QStringLiteral("05/03/2024"));
    const QString day = s.sessionFolder(device(1), ses, false, std::nullopt);
    // The day folder is made by hand because QFile::open() does not create folders, and the stale
    // file has to be there before store() runs.
    QDir().mkpath(day);
    QFile stale(day + QStringLiteral("a_0004.xrz.part"));
    stale.open(QIODevice::WriteOnly);
    stale.write("velho");
    stale.close();
    const QString tmp = temp(dir, "novo");
    const StoredSession out = s.store(tmp, device(1), ses, false, std::nullopt);
    EXPECT_EQ(out.xrz, day + QStringLiteral("a_0004.xrz"));
    EXPECT_FALSE(out.xrk.has_value());  // not a zlib stream: no inflated copy
    EXPECT_EQ(read(out.xrz), QByteArray("novo"));
    // store() consumes its input: on success the temporary file is gone and the bytes exist only
    // under the final name.
    EXPECT_FALSE(QFile::exists(tmp));
    EXPECT_FALSE(QFile::exists(day + QStringLiteral("a_0004.xrz.part")));
}

// Storing in two steps: the files wait beside their names ("<name>.pronto") until the caller
// has recorded the session; nothing at the final names changes before the commit.
TEST(SessionStorage, PreparedFilesWaitForTheirRecordBeforeTakingTheirNames) {
    QTemporaryDir dir;
    SessionStorage s(dir.path() + QStringLiteral("/lib"));
    const QByteArray xrk("dados da sessão");
    const DashSession ses = session(QStringLiteral("a_0004.xrz"), QStringLiteral("05/03/2024"));
    const QString day = s.sessionFolder(device(1), ses, false, std::nullopt);
    QDir().mkpath(day);
    QFile old(day + QStringLiteral("a_0004.xrz"));
    old.open(QIODevice::WriteOnly);
    old.write("antigo");
    old.close();
    // storedStream() wraps the bytes as a zlib stream, so prepare() can inflate them and has two
    // files waiting: the session file and its inflated copy.
    const PreparedSession p =
        s.prepare(temp(dir, Zlib::storedStream(xrk)), device(1), ses, false, std::nullopt);
    EXPECT_EQ(p.xrzReady, day + QStringLiteral("a_0004.xrz.pronto"));
    EXPECT_EQ(p.xrkReady, std::optional<QString>(day + QStringLiteral("a_0004.xrk.pronto")));
    // The older download is still readable here. If prepare() replaced it, a stop before the
    // record is written would lose the old file without the new one being known.
    EXPECT_EQ(read(day + QStringLiteral("a_0004.xrz")), QByteArray("antigo"));
    EXPECT_FALSE(QFile::exists(day + QStringLiteral("a_0004.xrk")));
    const StoredSession placed = SessionStorage::commit(p);
    // commit() returns the same paths that prepare() announced in `stored`, so a caller can record
    // them before the files are in place.
    EXPECT_EQ(placed, p.stored);
    EXPECT_EQ(read(day + QStringLiteral("a_0004.xrk")), xrk);
    // The exact list, hidden files included, shows that the ".pronto" names were moved, not
    // copied. entryList() sorts by name, which puts ".xrk" before ".xrz".
    EXPECT_EQ(QDir(day).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("a_0004.xrk"), QStringLiteral("a_0004.xrz")}));
    // Given up before the record: nothing of it stays, the older file included.
    const PreparedSession dropped =
        s.prepare(temp(dir, Zlib::storedStream(xrk)), device(1),
                  session(QStringLiteral("a_0005.xrz"), QStringLiteral("05/03/2024")), false,
                  std::nullopt);
    // discard() removes both waiting files of the second session. The day folder keeps the pair
    // committed above, since discard() works on the prepared names and not on the folder.
    SessionStorage::discard(dropped);
    EXPECT_EQ(QDir(day).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("a_0004.xrk"), QStringLiteral("a_0004.xrz")}));
}

// At start-up: a ".pronto" file goes into place only when a record names it; ".part" files and
// the sync's ".baixando" leftovers go; nothing else in the tree is touched.
TEST(SessionStorage, RecoveryFinishesOnlyRecordedFilesAndRemovesTheRest) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/lib");
    SessionStorage s(root);
    // Creates the parent folders and then the file. The QFile closes when the lambda returns, so
    // the bytes are on disk before recover() looks at them.
    const auto put = [&](const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(root + u'/' + rel).absolutePath());
        QFile f(root + u'/' + rel);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    };
    put(QStringLiteral("K/2024-03-05/a.xrz.pronto"), "novo");
    put(QStringLiteral("K/2024-03-05/a.xrk.pronto"), "copia");
    put(QStringLiteral("K/2024-03-05/b.xrz.pronto"), "sem registro");
    put(QStringLiteral("K/2024-03-05/c.xrz.part"), "meio");
    put(QStringLiteral("K/2024-03-05/d.xrz"), "intacto");
    put(QStringLiteral("K/2024-03-05/e.baixando"), "meio");
    put(QStringLiteral("Nuvem/f.baixando"), "meio");
    put(QStringLiteral("banco/g.part"), "do banco");
    const QString day = root + QStringLiteral("/K/2024-03-05/");
    // recover() asks about the final path, without ".pronto", because that is the path a record
    // holds.
    const Recovery r = s.recover([&](const QString& path) {
        return path == day + QStringLiteral("a.xrz") || path == day + QStringLiteral("a.xrk");
    });
    // Two files placed: a.xrz and a.xrk. Four removed: b.xrz.pronto, which has no record,
    // c.xrz.part, e.baixando and Nuvem/f.baixando. The finished d.xrz and the file under "banco"
    // count in neither number.
    EXPECT_EQ(r, (Recovery{2, 4}));
    EXPECT_EQ(QDir(day).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("a.xrk"), QStringLiteral("a.xrz"),
                           QStringLiteral("d.xrz")}));
    EXPECT_EQ(read(day + QStringLiteral("a.xrz")), QByteArray("novo"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Nuvem/f.baixando")));
    // "banco" is left out of the sweep even though g.part has an ending that is removed elsewhere
    // in the tree.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/banco/g.part")));
}

TEST(SessionStorage, InflatedCopyIsWrittenBesideTheSessionFileWhenTheStreamInflates) {
    QTemporaryDir dir;
    SessionStorage s(dir.path());
    SessionStorage::setInflater([](const QByteArray& b) -> std::optional<QByteArray> {
        if (!b.startsWith("z")) return std::nullopt;
        return b.mid(1);
    });
    const StoredSession ok = s.store(temp(dir, "zdados"), device(1),
                                     session(QStringLiteral("a.xrz"), "01/01/2024"), false, {});
    const StoredSession bad = s.store(temp(dir, "alf"), device(1),
                                      session(QStringLiteral("b.alf"), "01/01/2024"), false, {});
    // Reset before the first ASSERT, because a failing ASSERT leaves the test at once and would
    // keep this inflater installed for later tests. The next test relies on the default being back
    // when both run in one process.
    SessionStorage::setInflater({});
    ASSERT_TRUE(ok.xrk.has_value());
    EXPECT_TRUE(ok.xrk->endsWith(QStringLiteral("/a.xrk")));
    EXPECT_EQ(read(*ok.xrk), QByteArray("dados"));
    EXPECT_FALSE(bad.xrk.has_value());
    // Failing to inflate is not an error: the session file itself is stored and only `xrk` stays
    // empty.
    EXPECT_TRUE(QFile::exists(bad.xrz));
}

TEST(SessionStorage, ByDefaultAnXrzIsInflatedByTheCoreBesideItself) {
    QTemporaryDir dir;
    SessionStorage s(dir.path());
    const QByteArray xrk("<hCNF conteúdo de sessão>");
    // No inflater is set here, so the copy has to come from the built-in one. The bytes must come
    // back exactly, the accented UTF-8 characters included.
    const StoredSession out = s.store(temp(dir, Zlib::storedStream(xrk)), device(1),
                                      session(QStringLiteral("c.xrz"), "02/01/2024"), false, {});
    ASSERT_TRUE(out.xrk.has_value());
    EXPECT_TRUE(out.xrk->endsWith(QStringLiteral("/c.xrk")));
    EXPECT_EQ(read(*out.xrk), xrk);
}

// Folder names are cleaned up by sanitize(), but a session's file name is refused instead: it
// comes from the logger, and a quietly changed name would no longer match it. The list covers the
// empty name, the two dot names, both kinds of separator and an embedded null character.
TEST(SessionStorage, UnsafeSessionFileNamesAreRefusedBeforeAnythingIsWritten) {
    QTemporaryDir dir;
    SessionStorage s(dir.path() + QStringLiteral("/lib"));
    for (const QString& name :
         {QString(), QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../../x.xrz"),
          QStringLiteral("a\\b.xrz"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}) {
        const QString tmp = temp(dir, "x");
        EXPECT_THROW(s.store(tmp, device(1), session(name, "01/01/2024"), false, std::nullopt),
                     StorageError)
            << name.toStdString();
        // The refusal comes before the temporary file is moved, so the caller still owns it and
        // can decide what to do with it.
        EXPECT_TRUE(QFile::exists(tmp));
    }
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/x.xrz")));
}

// Names are compared without regard to case: "BANCO" is refused like "banco", and "equipe" clashes
// with "Equipe". On a file system that ignores case the two would be one folder. The library's own
// names are refused even when no index is passed.
TEST(SessionStorage, DeviceFolderMayNotTakeALibraryNameOrAnotherDevicesFolder) {
    QTemporaryDir dir;
    SessionStorage s(dir.path());
    for (const char* name : {"banco", "index.json", "dispositivos.json", "Nuvem", "BANCO"})
        EXPECT_THROW(s.store(temp(dir, "x"), device(1), session("a.xrz", "01/01/2024"), false,
                             QString::fromLatin1(name)),
                     StorageError)
            << name;
    // Another device's folder is known only through the index, so device 2 is entered there with
    // its folder before device 1 asks for the same one.
    DownloadIndex idx;
    idx.touch(device(2), at(2024, 1, 1));
    idx.devices[QStringLiteral("2")].folder = QStringLiteral("Equipe");
    EXPECT_THROW(s.store(temp(dir, "x"), device(1), session("a.xrz", "01/01/2024"), false,
                         QStringLiteral("equipe"), &idx),
                 StorageError);
    // The same name is accepted for device 2, since the folder is already its own. Without this
    // exception a device could not store a second session in its named folder.
    EXPECT_NO_THROW(s.store(temp(dir, "x"), device(2), session("a.xrz", "01/01/2024"), false,
                            QStringLiteral("Equipe"), &idx));
}

TEST(SessionStorage, ASecondSessionWithTheSameFileNameOnTheSameDayKeepsTheFirstFile) {
    QTemporaryDir dir;
    SessionStorage s(dir.path());
    DownloadIndex idx;
    const DashSession first = session(QStringLiteral("a.xrz"), "01/01/2024", "10:00:00", 4);
    const DashSession second = session(QStringLiteral("a.xrz"), "01/01/2024", "15:00:00", 5);
    const StoredSession a = s.store(temp(dir, "primeiro"), device(1), first, false, {}, &idx);
    // This record has to exist before the second store(): it is how store() learns that a.xrz
    // belongs to another session and may not be overwritten.
    idx.markDownloaded(first, device(1), a, {}, false, {}, at(2024, 1, 1));
    const StoredSession b = s.store(temp(dir, "segundo"), device(1), second, false, {}, &idx);
    idx.markDownloaded(second, device(1), b, {}, false, {}, at(2024, 1, 1));
    EXPECT_NE(a.xrz, b.xrz);
    // The number goes before the extension, "a 2.xrz", so the file keeps its type.
    EXPECT_TRUE(b.xrz.endsWith(QStringLiteral("/a 2.xrz")));
    EXPECT_EQ(read(idx.record(first, "1")->xrzPath), QByteArray("primeiro"));
    EXPECT_EQ(read(idx.record(second, "1")->xrzPath), QByteArray("segundo"));
    // Downloading the same session again replaces its own file.
    const StoredSession again = s.store(temp(dir, "de novo"), device(1), first, false, {}, &idx);
    // The index ties the session to a.xrz, so the repeat goes back to that path and neither takes
    // a third name nor touches "a 2.xrz".
    EXPECT_EQ(again.xrz, a.xrz);
    EXPECT_EQ(read(a.xrz), QByteArray("de novo"));
}

TEST(SessionStorage, StoredPathsResolveOnlyInsideTheLibraryRoot) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/lib");
    QDir().mkpath(root + QStringLiteral("/d"));
    QDir().mkpath(dir.path() + QStringLiteral("/fora"));
    // The link lies inside the root but leads out of it, so "atalho/segredo.xrz" looks harmless as
    // text. Only following the link shows where it ends.
    QFile::link(dir.path() + QStringLiteral("/fora"), root + QStringLiteral("/atalho"));
    temp(dir, "x", QStringLiteral("fora/segredo.xrz"));
    SessionStorage s(root);
    // "d/a.xrz" is never created, so resolving does not require the file to exist. An absolute
    // path is accepted too, as long as it lies under the root.
    EXPECT_EQ(s.resolve(QStringLiteral("d/a.xrz")), root + QStringLiteral("/d/a.xrz"));
    EXPECT_EQ(s.resolve(root + QStringLiteral("/d/a.xrz")), root + QStringLiteral("/d/a.xrz"));
    // The root itself is refused, as it names no file in the library. "/lib2/a.xrz" begins with
    // the same text as the root "/lib", so a plain prefix test without the separator would let it
    // through.
    for (const QString& bad :
         {QStringLiteral("/etc/passwd"), QStringLiteral("../fora/segredo.xrz"),
          QStringLiteral("d/../../fora/segredo.xrz"), QStringLiteral("atalho/segredo.xrz"),
          QString(), root, dir.path() + QStringLiteral("/lib2/a.xrz")})
        EXPECT_FALSE(s.resolve(bad).has_value()) << bad.toStdString();
}

// The older form is the bare device name, "Kart"; the newer one is "MyChron - Kart". The whole
// folder moves, so the day folders inside come along.
TEST(SessionStorage, LegacyFolderMovesOnlyWhenTheNewOneIsAbsent) {
    QTemporaryDir dir;
    SessionStorage s(dir.path());
    const DeviceInfo d = device(7, QStringLiteral("Kart"));
    QDir().mkpath(dir.path() + QStringLiteral("/Kart/2024-01-01"));
    auto moved = s.migrateLegacyFolder(d);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->second, dir.path() + QStringLiteral("/MyChron - Kart"));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/MyChron - Kart/2024-01-01")));
    // Both folders exist now. Moving would mean merging or overwriting, so nothing is returned and
    // the old folder stays where it is.
    QDir().mkpath(dir.path() + QStringLiteral("/Kart"));
    EXPECT_FALSE(s.migrateLegacyFolder(d).has_value());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/Kart")));
}

TEST(DownloadIndex, TouchKeepsSessionsAndFolderButReplacesIdentity) {
    DownloadIndex idx;
    const DashSession s = session(QStringLiteral("a.xrz"), "01/01/2024");
    idx.markDownloaded(s, device(1), {QStringLiteral("/l/a.xrz"), {}}, {}, true,
                       QStringLiteral("F"), at(2024, 1, 1));
    DeviceInfo renamed = device(1, QStringLiteral("Novo"));
    idx.touch(renamed, at(2024, 2, 1));
    // value() returns a copy, which this reference keeps alive. It is a snapshot after touch(),
    // and the markDownloaded() below does not change it.
    const DeviceRecord& d = idx.devices.value(QStringLiteral("1"));
    EXPECT_EQ(d.info.name, QStringLiteral("Novo"));
    EXPECT_EQ(d.lastSeen, at(2024, 2, 1));
    EXPECT_EQ(d.sessions.size(), 1);
    EXPECT_EQ(d.folder, QStringLiteral("F"));
    // Unlike touch(), markDownloaded() writes the folder it is given, so passing none clears the
    // earlier "F".
    idx.markDownloaded(s, renamed, {QStringLiteral("/l/a.xrz"), {}}, {}, true, {}, at(2024, 3, 1));
    EXPECT_FALSE(idx.devices.value(QStringLiteral("1")).folder.has_value());
    // The size is part of a session's identity: a session that differs in nothing else counts as
    // not downloaded.
    DashSession other = s;
    other.size = 2;
    EXPECT_TRUE(idx.isDownloaded(s, QStringLiteral("1")));
    EXPECT_FALSE(idx.isDownloaded(other, QStringLiteral("1")));
    // With serial 0 there is no number to identify the device by, so id() falls back to its host
    // address.
    DeviceInfo hostOnly = device(0);
    EXPECT_EQ(hostOnly.id(), QStringLiteral("10.0.0.1"));
}

TEST(DownloadIndex, RewritePathsMovesOnlyPathsUnderTheOldFolder) {
    DownloadIndex idx;
    DeviceRecord d{device(1), {}, {}, {}, {}};
    // Three cases: a file inside the folder, one in a folder whose name merely begins the same,
    // and the folder's own path. Only the first lies under "/a/b", so "/a/b/x.xrz" becomes
    // "/n/x.xrz" and the other two stay.
    const QStringList paths{"/a/b/x.xrz", "/a/bc/x.xrz", "/a/b"};
    for (const QString& p : paths) {
        // Each path doubles as the file name so that the session ids differ; equal ids would
        // overwrite one another in `sessions`.
        DashSession s = session(p, "01/01/2024");
        d.sessions.insert(s.id(), {s, p, p, at(2024, 1, 1), {}});
    }
    idx.devices.insert("1", d);
    EXPECT_TRUE(idx.rewritePaths("/a/b", "/n"));
    QStringList now;
    for (const DownloadRecord& r : idx.devices["1"].sessions)
        now.append(r.xrzPath + u' ' + *r.xrkPath);
    // Sorted so that the comparison does not depend on the order in which the sessions are stored.
    now.sort();
    EXPECT_EQ(now, QStringList({"/a/b /a/b", "/a/bc/x.xrz /a/bc/x.xrz", "/n/x.xrz /n/x.xrz"}));
    // The result tells whether any path changed, so a folder that matches nothing gives false.
    EXPECT_FALSE(idx.rewritePaths("/zz", "/n"));
}

TEST(DownloadIndex, IndexFileRoundTripsAndBadFilesLoadEmpty) {
    QTemporaryDir dir;
    // "sub" does not exist yet, so save() has to create the folder as well.
    const QString file = dir.path() + QStringLiteral("/sub/index.json");
    DownloadIndex idx;
    // A value unlike the default shows that load() reads the version from the file and does not
    // just fill it in.
    idx.version = 7;
    idx.markDownloaded(session("a.xrz", "01/01/2024"), device(1), {"/l/a.xrz", "/l/a.xrk"},
                       QList<qint64>{1, 2}, false, {},
                       QDateTime(QDate(2024, 1, 1), QTime(10, 0, 0, 700), Qt::UTC));
    idx.save(file);
    const QByteArray text = read(file);
    EXPECT_TRUE(text.contains("\"downloadedAt\": \"2024-01-01T10:00:00Z\""));
    EXPECT_TRUE(text.contains("\n"));
    DownloadIndex back = DownloadIndex::load(file);
    EXPECT_EQ(back.version, 7);
    // Times lose their fraction of a second through the file.
    idx.devices["1"].sessions.first().downloadedAt = at(2024, 1, 1, 10);
    // markDownloaded() set `lastSeen` from the same time with its 700 ms, so it needs the same cut
    // before the two indexes can be equal.
    idx.devices["1"].lastSeen = at(2024, 1, 1, 10);
    EXPECT_EQ(back, idx);
    // An empty file, an object without devices, an array, and a device with an empty "info". Even
    // the last gives a wholly empty index, not one with a half-filled device in it.
    for (const QByteArray& bad : {QByteArray(), QByteArray("{}"), QByteArray("[1]"),
                                  QByteArray(R"({"version":1,"devices":{"1":{"info":{}}}})")}) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bad);
        f.close();
        EXPECT_EQ(DownloadIndex::load(file), DownloadIndex{}) << bad.toStdString();
    }
    EXPECT_EQ(DownloadIndex::load(dir.path() + "/nada.json"), DownloadIndex{});
}
