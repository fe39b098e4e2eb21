// The library over the real record database: a library survives a restart (closing and
// reopening its "banco" folder) with its tags, registries, maps, channels and index intact, and
// the first open migrates the legacy files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"
#include "library/SessionDatabase.h"

using namespace zavora;

// Builds a library in a temporary folder inside one scope, lets that scope's objects go and opens
// the same folder again. The first half migrates a legacy tags file, adds content of several kinds
// and keeps the expected state in `before` and `index`; the second half compares what it reads
// back with those two. LocalDatabase::close between the halves plays the part of the restart.
TEST(LiveBank, ALibrarySurvivesARestartWithEverythingIntact) {
    QTemporaryDir dir;
    const SessionStorage storage(dir.path());
    {
        QFile legacy(dir.path() + "/database.json");
        legacy.open(QIODevice::WriteOnly);
        legacy.write(R"({"version":2,"tags":{"1#a|b|c|1":{"driver":"Ana"}}})");
    }
    SessionDatabase::File before;
    DownloadIndex index;
    {
        auto bank = LocalDatabaseBank::open(storage);
        ASSERT_TRUE(bank);
        EXPECT_TRUE(bank->meta("migracao_json").has_value());
        SessionDatabase db(storage, bank);
        EXPECT_EQ(db.tags().value("1#a|b|c|1").driver, QStringLiteral("Ana"));
        DriverRecord d;
        d.name = "Bia";
        db.saveRecord(d);
        db.saveMap(TrackMap{QUuid::createUuid(), "Granja", "M", {}, {}, {}});
        db.saveMathChannel(MathChannel("Vel", "v", "km/h", 10, "G", ""), {});
        db.setMapOffset("Granja", {3, -4});
        db.hideChannels({"rpm"});
        // Taken after the last change to the database, because a later edit would be missing from
        // the comparison at the end.
        before = db.file();
        DeviceInfo dev;
        dev.name = "Kart";
        dev.serial = 9;
        DashSession s;
        s.fileName = "a.xrz";
        s.date = "01/01/2024";
        s.time = "10:00:00";
        // No file is ever written at this path, so the session is saved without content to hash,
        // and the index must still come back equal.
        index.markDownloaded(s, dev, {dir.path() + "/x/a.xrz", {}}, {}, false, {},
                             QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC));
        LibraryRows::save(index, *bank, storage);
        LocalDatabase::close(storage.root());
    }
    auto bank = LocalDatabaseBank::open(storage);
    ASSERT_TRUE(bank);
    SessionDatabase db(storage, bank);
    EXPECT_EQ(db.file(), before);
    EXPECT_EQ(LibraryRows::loadIndex(*bank, storage), index);
    LocalDatabase::close(storage.root());
}
