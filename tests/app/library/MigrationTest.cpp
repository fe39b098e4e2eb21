// One-time migration of "index.json" and "database.json" into the record database: backups,
// the "migracao_json" mark, and retries after a legacy file could not be read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Fixtures.h"
#include "MemoryBank.h"
#include "library/LibraryJson.h"
#include "library/LibraryRows.h"
#include "library/SessionDatabase.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Lays out a library folder with legacy files in a temporary directory, beside an in-memory bank,
// for the migration to run over. The tests write the files, migrate, and then look at the rows in
// the bank, the copies under "banco/antes-do-banco" and the mark, which decides whether a later
// migrateIfNeeded does anything. The order of the members matters: `root` is built from `dir`, and
// `storage` and `bank` from `root`.
struct Legacy {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/lib");
    SessionStorage storage{root};
    MemoryBank bank{root + QStringLiteral("/banco")};

    // The name may hold folders, which are created first; an existing file is replaced whole, so a
    // test can break a legacy file and mend it later.
    void write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(root + u'/' + name).absolutePath());
        QFile f(root + u'/' + name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QByteArray read(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Two sessions of one device, of which only "a.xrz" exists on disk. This is why the tests
    // expect two session rows but a single file row.
    void writeIndex() {
        DownloadIndex idx;
        write("d/a.xrz", "aaa");
        idx.markDownloaded(session("a.xrz", "01/01/2024"), device(1), {root + "/d/a.xrz", {}}, {},
                           false, {}, at(2024, 1, 1));
        idx.markDownloaded(session("gone.xrz", "01/01/2024"), device(1), {root + "/d/gone.xrz", {}},
                           {}, false, {}, at(2024, 1, 1));
        write("index.json", libjson::pretty(idx.toJson()));
    }
    // The tag key is the device's "1", a "#" and the id of the "a.xrz" session that writeIndex
    // adds. Another driver name gives a file that differs in content but has the same key.
    void writeDatabase(const QString& driver = QStringLiteral("Ana")) {
        write("database.json",
              QStringLiteral(R"({"version":2,"tags":{"1#a.xrz|01/01/2024|10:00:00|1000":)"
                             R"({"driver":"%1"}},"drivers":[]})")
                  .arg(driver)
                  .toUtf8());
    }
};

}  // namespace

TEST(Migration, AllThreeLegacyFilesAreBackedUpImportedAndMarked) {
    Legacy l;
    l.writeIndex();
    l.writeDatabase();
    l.write("dispositivos.json", "[]");
    LibraryRows::migrateIfNeeded(l.storage, l.bank);
    for (const char* name : {"index.json", "database.json", "dispositivos.json"})
        EXPECT_EQ(l.read(l.root + "/banco/antes-do-banco/" + name), l.read(l.root + "/" + name))
            << name;
    // The device comes from the index, since "dispositivos.json" holds an empty list.
    EXPECT_EQ(l.bank.count(Collection::devices), 1);
    EXPECT_EQ(l.bank.count(Collection::sessions), 2);
    EXPECT_EQ(l.bank.count(Collection::files), 1);  // the missing file has no digest and no row
    // The session of the missing file is still imported; its row has no digest key at all, instead
    // of an empty one.
    EXPECT_FALSE(l.bank.json(Collection::sessions, "1#gone.xrz|01/01/2024|10:00:00|1000")
                     .contains("sha256"));
    EXPECT_EQ(l.bank.count(Collection::tags), 1);
    const QString mark = l.bank.meta("migracao_json").value_or(QString());
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ sessões=2 etiquetas=1$"))
            .match(mark)
            .hasMatch())
        << mark.toStdString();

    // A second open does not migrate again, even when the legacy files changed.
    l.writeDatabase(QStringLiteral("Outro"));
    l.bank.resetCounters();
    LibraryRows::migrateIfNeeded(l.storage, l.bank);
    EXPECT_EQ(l.bank.puts, 0);
}

TEST(Migration, ALibraryWithOnlyKnownDevicesIsMarkedWithZeroCounts) {
    Legacy l;
    l.write("dispositivos.json", "[]");
    LibraryRows::migrate(l.storage, l.bank);
    // The exact list shows that no backup is made for the two legacy files that do not exist.
    EXPECT_EQ(QDir(l.root + "/banco/antes-do-banco").entryList(QDir::Files),
              QStringList{"dispositivos.json"});
    EXPECT_TRUE(l.bank.meta("migracao_json")->endsWith(" sessões=0 etiquetas=0"));
}

TEST(Migration, ANewLibraryCreatesNoBackupFolderAndIsMarked) {
    Legacy l;
    LibraryRows::migrate(l.storage, l.bank);
    EXPECT_FALSE(QFileInfo::exists(l.root + "/banco/antes-do-banco"));
    EXPECT_TRUE(l.bank.meta("migracao_json").has_value());
}

TEST(Migration, AnUnreadableLegacyFileLeavesTheMarkUnsetAndARetryAddsOnlyMissingRows) {
    Legacy l;
    l.writeIndex();
    // The driver is a number where text is expected, which makes the whole file unreadable. The
    // index beside it is good and must be imported all the same.
    l.write("database.json", R"({"version":2,"tags":{"k":{"driver":3}}})");
    LibraryRows::migrateIfNeeded(l.storage, l.bank);
    EXPECT_FALSE(l.bank.meta("migracao_json").has_value());
    EXPECT_EQ(l.bank.count(Collection::sessions), 2);  // what could be read is in
    EXPECT_EQ(l.bank.count(Collection::tags), 0);

    // The library works on meanwhile and changes a migrated session row.
    l.bank.put(Collection::devices, {{"1",
                                      R"({"info":{"firmware":"9","host":"h","model":"MyChron",)"
                                      R"("name":"novo","serial":1,"wifiConfigName":""}})",
                                      std::nullopt}});
    // The backup of the broken file is kept; fixing the file lets the retry finish.
    const QByteArray brokenBackup = l.read(l.root + "/banco/antes-do-banco/database.json");
    l.writeDatabase();
    LibraryRows::migrateIfNeeded(l.storage, l.bank);
    // The counts tell what the legacy files hold, not what the retry added: both sessions were
    // already in the bank from the first attempt.
    EXPECT_TRUE(l.bank.meta("migracao_json")->endsWith(" sessões=2 etiquetas=1"));
    EXPECT_EQ(l.bank.count(Collection::tags), 1);
    // The row written between the two attempts wins over the index's older device of the same id.
    EXPECT_TRUE(l.bank.json(Collection::devices, "1").contains("\"name\":\"novo\""));
    // The first backup is kept, so it still holds the broken bytes and not the mended file.
    EXPECT_EQ(l.read(l.root + "/banco/antes-do-banco/database.json"), brokenBackup);
}

TEST(Migration, AnIndexWithANumericDateIsNotMarkedDone) {
    Legacy l;
    l.write("index.json", R"({"version":1,"devices":{"1":{"info":{"firmware":"","host":"",)"
                          R"("model":"MyChron","name":"","serial":1,"wifiConfigName":""},)"
                          R"("lastSeen":1700000000,"sessions":{}}}})");
    LibraryRows::migrate(l.storage, l.bank);
    // The number in "lastSeen" makes the device unreadable, and one such failure is enough to keep
    // the mark unset.
    EXPECT_EQ(l.bank.count(Collection::devices), 0);
    EXPECT_FALSE(l.bank.meta("migracao_json").has_value());
}

TEST(Migration, AFailingMarkWriteIsThrownAndTheNextOpenMigratesAgain) {
    Legacy l;
    l.writeDatabase();
    // Refuses the mark alone; writes of rows still work.
    l.bank.failMeta = true;
    EXPECT_THROW(LibraryRows::migrateIfNeeded(l.storage, l.bank), BankFailure);
    l.bank.failMeta = false;
    LibraryRows::migrateIfNeeded(l.storage, l.bank);
    EXPECT_TRUE(l.bank.meta("migracao_json").has_value());
    // Running again over the same file leaves one row per tag key.
    EXPECT_EQ(l.bank.count(Collection::tags), 1);
}

TEST(Migration, AMigratedLibraryOpensWithTheLegacyContent) {
    Legacy l;
    l.writeIndex();
    l.writeDatabase();
    // SessionDatabase takes a shared pointer, so this test uses a bank of its own and leaves the
    // fixture's one empty.
    auto bank = std::make_shared<MemoryBank>(l.root + "/banco");
    LibraryRows::migrateIfNeeded(l.storage, *bank);
    SessionDatabase db(l.storage, bank);
    EXPECT_EQ(db.tags().size(), 1);
    const DownloadIndex idx = LibraryRows::loadIndex(*bank, l.storage);
    EXPECT_EQ(idx.sessionCount(), 2);
    EXPECT_EQ(idx.devices.value("1").sessions.value("a.xrz|01/01/2024|10:00:00|1000").xrzPath,
              l.root + "/d/a.xrz");
}
