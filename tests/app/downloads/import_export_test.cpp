// Importing session files (regular files only, duplicates by content, numbered names, refusals
// that change nothing, a library that cannot take them) and exporting them (conflicts, replacing,
// numbering, dates).
#include <sys/stat.h>

#include <QFileInfo>

#include "../library/MemoryBank.h"
#include "Harness.h"
#include "library/LibraryRows.h"
#include "session/XRKReader.h"

using namespace zavora;
using namespace zavora::test;

namespace {

void setModified(const QString& path, const QDateTime& at) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(at, QFileDevice::FileModificationTime));
}

struct Importer {
    Library lib;
    std::unique_ptr<DownloadsStore> store = lib.open();
    QString outside = lib.dir.path() + "/fora";

    QString put(const QString& name, const QByteArray& bytes) {
        const QString path = outside + u'/' + name;
        writeFile(path, bytes);
        return path;
    }
    ImportSummary import(const QStringList& paths) {
        return drive(lib.clock, store->importFiles(paths));
    }
    QString day(const QString& folder) const {
        return lib.root + "/MyChron - Importados/" + folder + u'/';
    }
};

}  // namespace

TEST(Import, NothingFoundWritesNothing) {
    Importer im;
    const qint64 r = im.store->indexRevision();
    EXPECT_EQ(im.import({}).text(), "Nenhum arquivo .xrk ou .xrz encontrado.");
    EXPECT_EQ(im.import({im.outside + "/nao-existe.xrk"}).text(),
              "Nenhum arquivo .xrk ou .xrz encontrado.");
    EXPECT_EQ(im.store->indexRevision(), r);
}

TEST(Import, AnXRKLandsUnderItsOwnDateAndAnXRZUnderItsModificationDate) {
    Importer im;
    const QString xrk = im.put("a.xrk", sessionXRK("3/7/24", "14:05:09"));
    const QString xrz = im.put("b.XRZ", sessionXRZ(sessionXRK("5/9/24", "10:00:00")));
    setModified(xrz, QDateTime(QDate(2023, 11, 2), QTime(9, 0)));
    const ImportSummary s = im.import({xrk, xrz});
    EXPECT_EQ(s.imported, QStringList({"a.xrk", "b.XRZ"}));
    EXPECT_TRUE(QFileInfo::exists(im.day("2024-03-07") + "a.xrk"));
    EXPECT_TRUE(QFileInfo::exists(im.day("2023-11-02") + "b.XRZ"));
    EXPECT_TRUE(QFileInfo::exists(im.day("2023-11-02") + "b.xrk"));
    const DeviceRecord rec = im.store->index().devices.value("importados");
    EXPECT_EQ(rec.info.name, "Importados");
    ASSERT_EQ(rec.sessions.size(), 2);
    for (const DownloadRecord& r : rec.sessions) {
        EXPECT_EQ(r.session.laps, 4);
        if (r.session.fileName == "a.xrk") {
            EXPECT_EQ(r.xrkPath, std::optional<QString>(r.xrzPath));
        }
        if (r.session.fileName == "b.XRZ") {
            EXPECT_EQ(r.session.date, "09/05/2024");
        }
    }
}

TEST(Import, TheCompressedFileWinsOverItsUncompressedTwin) {
    Importer im;
    im.put("s/t.xrk", sessionXRK());
    im.put("s/t.xrz", sessionXRZ(sessionXRK()));
    im.put("s/notas.txt", "x");
    const ImportSummary s = im.import({im.outside + "/s"});
    EXPECT_EQ(s.imported, QStringList{"t.xrz"});
    EXPECT_TRUE(s.failed.isEmpty());
    EXPECT_TRUE(s.duplicates.isEmpty());
}

TEST(Import, AFileGivenDirectlyWithAnotherExtensionIsRefused) {
    Importer im;
    const ImportSummary s = im.import({im.put("notas.txt", "x")});
    EXPECT_EQ(s.failed.value("notas.txt"), "formato não suportado (use .xrk ou .xrz)");
}

TEST(Import, DuplicatesAreJudgedByContentNotByNameAndSize) {
    Importer im;
    const QByteArray one = sessionXRK("3/7/24", "14:05:09");
    const QByteArray other = sessionXRK("3/7/24", "15:05:09");  // same size, another session
    ASSERT_EQ(one.size(), other.size());
    im.import({im.put("a/x.xrk", one)});
    const ImportSummary again = im.import({im.put("b/x.xrk", one)});
    EXPECT_EQ(again.text(), "1 já estava na Database");
    const ImportSummary renamed = im.import({im.put("c/y.xrk", one)});
    EXPECT_EQ(renamed.duplicates, QStringList{"y.xrk"});
    const ImportSummary sameName = im.import({im.put("d/x.xrk", other)});
    EXPECT_EQ(sameName.imported, QStringList{"x.xrk"});
    // Same day folder: the new file gets a numbered name; the first one is untouched.
    EXPECT_EQ(readFile(im.day("2024-03-07") + "x.xrk"), one);
    EXPECT_EQ(readFile(im.day("2024-03-07") + "x 2.xrk"), other);
    EXPECT_EQ(im.store->index().devices.value("importados").sessions.size(), 2);
}

TEST(Import, AnImportedXRZNeverReplacesAFileOfItsDayFolder) {
    Importer im;
    const QByteArray first = sessionXRK("3/7/24", "14:05:09");
    im.import({im.put("a/x.xrk", first)});
    // An .xrz of the same stem filed under the same day: its inflated copy would be x.xrk.
    const QString xrz = im.put("b/x.xrz", sessionXRZ(sessionXRK("3/7/24", "16:00:00")));
    setModified(xrz, QDateTime(QDate(2024, 3, 7), QTime(12, 0)));
    const ImportSummary s = im.import({xrz});
    EXPECT_EQ(s.imported, QStringList{"x.xrz"});
    EXPECT_EQ(readFile(im.day("2024-03-07") + "x.xrk"), first);
    EXPECT_TRUE(QFileInfo::exists(im.day("2024-03-07") + "x 2.xrz"));
}

TEST(Import, AFolderIsWalkedForRegularFilesOnly) {
    Importer im;
    const QString secret = im.lib.dir.path() + "/segredo";
    writeFile(secret + "/s.xrk", sessionXRK("3/7/24", "10:00:00"));
    im.put("walk/real.xrk", sessionXRK("3/7/24", "11:00:00"));
    QFile::link(secret + "/s.xrk", im.outside + "/walk/ligado.xrk");
    QFile::link(secret, im.outside + "/walk/pasta-ligada");
    ASSERT_EQ(mkfifo(QFile::encodeName(im.outside + "/walk/fila.xrk").constData(), 0600), 0);
    const ImportSummary s = im.import({im.outside + "/walk"});
    EXPECT_EQ(s.imported, QStringList{"real.xrk"});
    EXPECT_TRUE(s.failed.isEmpty());
    // A FIFO given directly is refused, not read.
    EXPECT_EQ(im.import({im.outside + "/walk/fila.xrk"}).failed.value("fila.xrk"),
              "não é um arquivo comum");
}

// Typing the home folder in the import dialog: the walk takes the sessions of the user's folders
// (names with accents and spaces) and never enters the library's own folder (whose session files
// and record database are the library itself) nor a hidden one (settings, caches, the trash).
TEST(Import, AFolderWalkFromTheHomeLeavesTheLibraryAndHiddenFoldersAlone) {
    Importer im;
    const QString home = im.lib.dir.path();
    writeFile(home + "/Área de Trabalho/antiga.xrk", sessionXRK("2/7/24", "09:00:00"));
    ASSERT_EQ(im.import({home + "/Área de Trabalho/antiga.xrk"}).imported.size(), 1);
    QStringList libraryFiles;
    for (QDirIterator it(im.lib.root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        libraryFiles << QFileInfo(it.next()).fileName();
    ASSERT_FALSE(libraryFiles.isEmpty());
    writeFile(home + "/Vídeos/Treino 1/nova sessão.xrk", sessionXRK("4/7/24", "10:00:00"));
    writeFile(home + "/Vídeos/Treino 1/GX010042.MP4", "vídeo");
    writeFile(home + "/.config/velmora/escondida.xrk", sessionXRK("5/7/24", "11:00:00"));
    writeFile(home + "/.cache/velmora/downloads/baixando.xrz",
              sessionXRZ(sessionXRK("6/7/24", "12:00:00")));
    const qint64 sessions = im.store->index().devices.value("importados").sessions.size();

    const ImportSummary s = im.import({home});
    EXPECT_EQ(s.imported, QStringList{"nova sessão.xrk"});
    EXPECT_EQ(s.duplicates, QStringList{"antiga.xrk"});
    EXPECT_TRUE(s.failed.isEmpty()) << s.text().toStdString();
    EXPECT_EQ(s.skipped, QStringList{"GX010042.MP4"});
    for (const QString& own : libraryFiles)
        EXPECT_FALSE(s.skipped.contains(own)) << own.toStdString();
    EXPECT_EQ(im.store->index().devices.value("importados").sessions.size(), sessions + 1);

    // The library's folder given itself is not walked either, and says why.
    const ImportSummary again = im.import({im.lib.root});
    EXPECT_TRUE(again.imported.isEmpty());
    EXPECT_TRUE(again.skipped.isEmpty());
    EXPECT_EQ(again.failed.value("Zavora"), "é a pasta da biblioteca");
}

// The Database shows the driver and track the file carries, as the analysis header does when it
// opens the same file; a tag set in the Database still comes first.
TEST(Import, AnImportedSessionCarriesItsFilesDriverAndTrack) {
    Importer im;
    const QString xrz =
        im.put("Treino de sábado.xrz", sessionXRZ(sessionXRK("3/7/24", "14:05:09")));
    ASSERT_EQ(im.import({xrz}).imported.size(), 1);
    const QList<DatabaseEntry> entries = im.store->databaseEntries();
    ASSERT_EQ(entries.size(), 1);
    const DatabaseEntry& e = entries.front();
    const XRKSession file = XRKReader::read(e.fileURL());
    EXPECT_EQ(file.driver, "Piloto Teste");
    EXPECT_EQ(file.track, "Kartódromo Teste");
    EXPECT_EQ(e.value(DatabaseField::driver), file.driver);
    EXPECT_EQ(e.value(DatabaseField::track), file.track);
}

TEST(Import, AFileThatIsNotASessionIsAnErrorAndChangesNothing) {
    Importer im;
    const qint64 r = im.store->indexRevision();
    const ImportSummary s = im.import(
        {im.put("lixo.xrk", "não é uma sessão"), im.put("sujo.xrz", sessionXRZ("também não"))});
    EXPECT_EQ(s.failed.size(), 2);
    EXPECT_EQ(s.text(), "2 com erro");
    EXPECT_EQ(im.store->indexRevision(), r);
    EXPECT_FALSE(QFileInfo::exists(im.lib.root + "/MyChron - Importados"));
}

TEST(Import, TheSummaryJoinsItsParts) {
    Importer im;
    const QByteArray one = sessionXRK("3/7/24", "14:05:09");
    im.import({im.put("a/x.xrk", one)});
    const ImportSummary s =
        im.import({im.put("b/x.xrk", one), im.put("b/y.xrk", one),
                   im.put("b/z.xrk", sessionXRK("4/7/24", "09:00:00")), im.put("b/w.xrk", "x")});
    EXPECT_EQ(s.text(), "1 sessão importada · 2 já estavam na Database · 1 com erro");
}

TEST(Import, StartUpCompletesImportedSessionsThatHadNoLaps) {
    Importer im;
    im.import({im.put("a.xrk", sessionXRK("3/7/24", "14:05:09"))});
    DownloadIndex index = im.store->index();
    DeviceRecord& rec = index.devices["importados"];
    const QString key = rec.sessions.firstKey();
    DownloadRecord r = rec.sessions.take(key);
    r.session.laps = 0;
    r.session.date = "01/01/2020";
    rec.sessions.insert(r.session.id(), r);
    im.store->database().update({"importados#" + r.session.id()},
                                [](SessionTags& t) { t.driver = QString("Ana"); });
    im.store->index();
    LibraryRows::save(index, *im.store->bank(), im.store->storage());
    im.store.reset();
    im.lib.close();
    im.store = im.lib.open();
    const DeviceRecord now = im.store->index().devices.value("importados");
    ASSERT_EQ(now.sessions.size(), 1);
    EXPECT_EQ(now.sessions.first().session.laps, 4);
    EXPECT_EQ(now.sessions.first().session.date, "07/03/2024");
    EXPECT_EQ(im.store->database().tags().value("importados#" + now.sessions.firstKey()).driver,
              std::optional<QString>("Ana"));
}

TEST(Export, ConflictsReplacingNumberingAndDates) {
    Importer im;
    im.import({im.put("a/x.xrk", sessionXRK("3/7/24", "14:05:09"))});
    const QString id =
        "importados#" + im.store->index().devices.value("importados").sessions.firstKey();
    const QString target = im.lib.dir.path() + "/destino";
    QDir().mkpath(target);
    EXPECT_TRUE(im.store->exportConflicts({id}, target).isEmpty());
    ExportResult r = drive(im.lib.clock, im.store->exportFiles({id}, target, false));
    EXPECT_EQ(r.exported, QStringList{target + "/x.xrk"});
    EXPECT_EQ(QFileInfo(target + "/x.xrk").lastModified(),
              QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));

    EXPECT_EQ(im.store->exportConflicts({id}, target), QStringList{"x.xrk"});
    r = drive(im.lib.clock, im.store->exportFiles({id}, target, false));
    EXPECT_EQ(r.exported, QStringList{target + "/x 2.xrk"});
    r = drive(im.lib.clock, im.store->exportFiles({id}, target, false));
    EXPECT_EQ(r.exported, QStringList{target + "/x 3.xrk"});

    writeFile(target + "/x.xrk", "antigo");
    r = drive(im.lib.clock, im.store->exportFiles({id}, target, true));
    EXPECT_EQ(r.exported, QStringList{target + "/x.xrk"});
    EXPECT_NE(readFile(target + "/x.xrk"), QByteArray("antigo"));
    QStringList hidden = QDir(target).entryList(QDir::Hidden | QDir::Files);
    hidden = hidden.filter(QRegularExpression("^\\."));
    EXPECT_TRUE(hidden.isEmpty());

    // The library's own folder: its file is no conflict; the copy is numbered.
    const QString own =
        QFileInfo(im.store->index().devices.value("importados").sessions.first().xrzPath)
            .absolutePath();
    EXPECT_TRUE(im.store->exportConflicts({id}, own).isEmpty());
    r = drive(im.lib.clock, im.store->exportFiles({id}, own, true));
    EXPECT_EQ(r.exported, QStringList{own + "/x 2.xrk"});

    // A folder named like the file is no conflict either.
    const QString other = im.lib.dir.path() + "/outro";
    QDir().mkpath(other + "/x.xrk");
    EXPECT_TRUE(im.store->exportConflicts({id}, other).isEmpty());
}

TEST(Export, ASessionWithoutAFileOnDiskFails) {
    Importer im;
    im.import({im.put("a/x.xrk", sessionXRK())});
    const DownloadRecord rec = im.store->index().devices.value("importados").sessions.first();
    QFile::remove(rec.xrzPath);
    const QString id = "importados#" + rec.session.id();
    const ExportResult r =
        drive(im.lib.clock, im.store->exportFiles({id}, im.lib.dir.path(), false));
    EXPECT_TRUE(r.exported.isEmpty());
    EXPECT_EQ(r.failed.value("x.xrk"), "arquivo não encontrado no disco");
}

TEST(Import, TheLibrarysCopiesAndFoldersAreTheOwnersOnly) {
    Importer im;
    im.import({im.put("a/x.xrk", sessionXRK("3/7/24", "14:05:09")),
               im.put("b/y.xrz", sessionXRZ(sessionXRK("3/7/24", "15:05:09")))});
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const QString& f : filesBelow(im.lib.root + "/MyChron - Importados")) {
        const QFileInfo info(im.lib.root + "/MyChron - Importados/" + f);
        EXPECT_EQ(info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner)
            << f.toStdString();
    }
    const QFileInfo folder(im.lib.root + "/MyChron - Importados");
    EXPECT_FALSE(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
    im.store->rename("importados", QString("Meus"));
    EXPECT_FALSE(QFileInfo(im.lib.root + "/dispositivos.json").permissions() &
                 (QFileDevice::ReadOther | QFileDevice::ReadGroup));
}

// Linux file systems tell "X.xrk" from "x.xrk": two sessions whose names differ only in case are
// two files, and "Substituir" replaces exactly the file that collides, in place.
TEST(Export, NamesThatDifferOnlyInCaseAreDifferentFiles) {
    Importer im;
    im.import({im.put("a/x.xrk", sessionXRK("3/7/24", "14:05:09")),
               im.put("b/X.xrk", sessionXRK("3/7/24", "15:05:09"))});
    QSet<QString> ids;
    for (const QString& key : im.store->index().devices.value("importados").sessions.keys())
        ids.insert("importados#" + key);
    ASSERT_EQ(ids.size(), 2);
    const QString target = im.lib.dir.path() + "/destino";
    writeFile(target + "/x.xrk", "antigo");
    EXPECT_EQ(im.store->exportConflicts(ids, target), QStringList{"x.xrk"});
    const ExportResult r = drive(im.lib.clock, im.store->exportFiles(ids, target, true));
    EXPECT_TRUE(r.failed.isEmpty());
    QStringList written = r.exported;
    written.sort();
    EXPECT_EQ(written, QStringList({target + "/X.xrk", target + "/x.xrk"}));
    EXPECT_NE(readFile(target + "/x.xrk"), QByteArray("antigo"));
    QStringList present = QDir(target).entryList(QDir::Files | QDir::Hidden);
    present.sort();
    EXPECT_EQ(present, QStringList({"X.xrk", "x.xrk"}));
}

// Import, export and the library's own storing number a taken name by one rule: "x 2.xrk".
TEST(Import, ATakenNameIsNumberedLikeTheExport) {
    EXPECT_EQ(SessionStorage::numbered("x.xrk", 2), "x 2.xrk");
    EXPECT_EQ(SessionStorage::numbered("a_0004.xrz", 3), "a_0004 3.xrz");
    EXPECT_EQ(SessionStorage::numbered("a.b.xrz", 2), "a.b 2.xrz");
    EXPECT_EQ(SessionStorage::numbered("sessao", 2), "sessao 2");
    Importer im;
    const QByteArray one = sessionXRK("3/7/24", "14:05:09");
    const QByteArray other = sessionXRK("3/7/24", "15:05:09");
    im.import({im.put("a/x.xrk", one), im.put("b/x.xrk", other)});
    EXPECT_EQ(readFile(im.day("2024-03-07") + "x 2.xrk"), other);
    const QString target = im.lib.dir.path() + "/destino";
    QDir().mkpath(target);
    QSet<QString> ids;
    for (const QString& key : im.store->index().devices.value("importados").sessions.keys())
        ids.insert("importados#" + key);
    const ExportResult r = drive(im.lib.clock, im.store->exportFiles(ids, target, false));
    QStringList names;
    for (const QString& p : r.exported) names << QFileInfo(p).fileName();
    names.sort();
    EXPECT_EQ(names, QStringList({"x 2.xrk", "x.xrk"}));
}

// A second window on a library another one holds (the record database is the first one's: this
// one may read it, never write it) refuses to import, to download and to delete before anything
// is copied, asked of a logger or moved to the trash, and says why in one plain sentence; the
// library stays as it was.
TEST(Import, ALibraryHeldByAnotherWindowRefusesImportAndDownloadUpFront) {
    velmora_test::StoppedWorkEnds ends;
    Library lib;
    auto first = lib.open();
    const QString earlier = lib.dir.path() + "/Documentos/treino da manhã.xrk";
    writeFile(earlier, sessionXRK("3/7/24", "09:00:00"));
    ASSERT_EQ(drive(lib.clock, first->importFiles({earlier})).imported.size(), 1);
    // The same folder under another path text opens the database a second time, as another
    // copy of the program does: the first keeps the lock.
    const QString second =
        lib.dir.path() + QStringLiteral("/Área de Trabalho/Velmora (outra janela)");
    QDir().mkpath(QFileInfo(second).absolutePath());
    ASSERT_TRUE(QFile::link(lib.root, second));
    const DownloadIndex before = first->index();
    // Session files and the record database (the known-devices file is the window's own).
    const auto libraryFiles = [&] {
        QStringList files = filesBelow(lib.root);
        files.removeAll("dispositivos.json");
        return files;
    };
    const QStringList files = libraryFiles();
    auto dash = std::make_shared<FakeClient>(
        dashInfo(42), QList<DashSession>{dashSession("a_0001.xrz", "03/07/2024", "14:05:09", 900)});
    {
        DownloadsStore::Options o;
        o.clock = &lib.clock;
        o.desktopFiles = lib.trash;
        DownloadsStore other(SessionStorage(second), {dash}, o, nullptr);
        const QString source = lib.dir.path() + "/Documentos/treino extra.xrz";
        writeFile(source, sessionXRZ(sessionXRK()));
        const ImportSummary imported = drive(lib.clock, other.importFiles({source}));
        EXPECT_TRUE(imported.imported.isEmpty());
        EXPECT_EQ(imported.text(), libraryInUseText);

        // Nor does it list the logger: its sessions are the holder's to download.
        drive(lib.clock, other.refresh());
        EXPECT_TRUE(other.sessions().isEmpty());
        EXPECT_EQ(dash->listCalls, 0);
        EXPECT_EQ(other.loggerRefusal(), std::optional<QString>(libraryInUseText));
        drive(lib.clock, other.downloadNew());
        EXPECT_TRUE(dash->downloads.isEmpty()) << "the logger was asked for a session";

        // Nor does it delete what it cannot record as deleted.
        const DatabaseEntry kept = other.databaseEntries().value(0);
        const RemovalSummary removal = other.removeFromDatabase({kept.id()}, true);
        EXPECT_TRUE(removal.removed.isEmpty());
        EXPECT_EQ(removal.kept.value(kept.id()), libraryInUseText);
        EXPECT_TRUE(lib.trash->trashRequests().isEmpty());
    }
    LocalDatabase::close(second);
    EXPECT_EQ(libraryFiles(), files);
    EXPECT_EQ(first->index(), before);
}

// An import whose record cannot be written takes back the files it placed and reports every file
// as failed, never as imported; once the library takes records again, the same file imports
// under its own name (no "treino extra 2.xrz" beside a file nobody recorded).
TEST(Import, AnImportWhoseRecordCannotBeWrittenTakesItsFilesBack) {
    Library lib;
    auto bank = std::make_shared<MemoryBank>(lib.root + "/banco");
    auto store = lib.open({}, bank);
    const QString source = lib.dir.path() + "/Documentos/treino extra.xrz";
    writeFile(source, sessionXRZ(sessionXRK()));
    bank->failWrite.insert(Collection::sessions);
    const ImportSummary failed = drive(lib.clock, store->importFiles({source}));
    EXPECT_TRUE(failed.imported.isEmpty());
    EXPECT_EQ(failed.text(), "1 com erro");
    EXPECT_TRUE(failed.failed.value("treino extra.xrz").startsWith("não foi gravada na biblioteca"))
        << failed.failed.value("treino extra.xrz").toStdString();
    EXPECT_TRUE(filesBelow(lib.root + "/MyChron - Importados").isEmpty())
        << filesBelow(lib.root + "/MyChron - Importados").join(", ").toStdString();
    EXPECT_EQ(store->index().sessionCount(), 0);
    EXPECT_TRUE(bank->data[Collection::devices].isEmpty());
    EXPECT_TRUE(bank->data[Collection::files].isEmpty());

    bank->failWrite.clear();
    const ImportSummary again = drive(lib.clock, store->importFiles({source}));
    EXPECT_EQ(again.imported, QStringList{"treino extra.xrz"});
    QStringList stored;
    for (const QString& f : filesBelow(lib.root + "/MyChron - Importados"))
        stored << QFileInfo(f).fileName();
    EXPECT_EQ(stored, QStringList({"treino extra.xrk", "treino extra.xrz"}));
}

// A library that refuses writes for another reason, or whose folder is gone, refuses the import
// before anything is copied, in words for the user.
TEST(Import, ALibraryThatCannotBeWrittenRefusesTheImportUpFront) {
    Library lib;
    const QString source = lib.dir.path() + "/Documentos/treino.xrk";
    writeFile(source, sessionXRK());
    {
        auto bank = std::make_shared<MemoryBank>(lib.root + "/banco");
        bank->readOnly = true;
        auto store = lib.open({}, bank);
        const ImportSummary s = drive(lib.clock, store->importFiles({source}));
        EXPECT_TRUE(s.imported.isEmpty());
        EXPECT_EQ(s.text(),
                  "A biblioteca não aceita gravação agora (cópia do admin: somente "
                  "leitura). Nada foi gravado.");
    }
    {
        auto store = lib.open({}, std::shared_ptr<LibraryBank>());
        ASSERT_TRUE(QDir(lib.root).removeRecursively());
        const ImportSummary s = drive(lib.clock, store->importFiles({source}));
        EXPECT_TRUE(s.imported.isEmpty());
        EXPECT_EQ(s.text(), "Não dá para gravar na pasta da biblioteca (" + lib.root +
                                "). Verifique se ela existe e se você pode gravar nela.");
        EXPECT_FALSE(QFileInfo::exists(lib.root));
    }
}
