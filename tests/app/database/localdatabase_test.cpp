// LocalDatabase over the real core: one instance per folder, the migration hook, writes and their
// change notification, save's bookkeeping, meta, the pending flag, the hash cache, UTF-8 repair,
// failures and the cloud methods.
#include "database/LocalDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <thread>

namespace {

using zavora::LocalDatabase;
using zavora::LocalDatabaseCenter;
using C = LocalDatabase::Collection;

// Fixture that gives each test a temporary folder of its own with one database already open in it.
// By the time a test body starts, the migration hook has run once, so migracoes is 1 and the meta
// key migracao_json is set.
class Banco : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        migracoes = 0;
        // The hook must be in place before open, because open is what calls it. It is static and
        // captures this, so it has to be cleared before the fixture goes away.
        LocalDatabase::setMigration([this](const QString& root, LocalDatabase& db) {
            ++migracoes;
            EXPECT_EQ(root, dir.path());
            // The parameter db hides the member of the same name, which is still null during the
            // first open. The hook has to write through the instance it is handed.
            db.setMeta(QStringLiteral("migracao_json"), QStringLiteral("1"));
        });
        db = LocalDatabase::open(dir.path());
        ASSERT_TRUE(db);
    }
    // Closes the instance of this folder first, then drops the hook, whose captured this would
    // dangle in the next test.
    void TearDown() override {
        LocalDatabase::close(dir.path());
        LocalDatabase::setMigration({});
    }
    // Builds one record per id, so "a" becomes {"id":"a"}. The id goes into the JSON unescaped, so
    // it must hold no quotes or backslashes.
    static std::vector<LocalDatabase::Item> itens(std::initializer_list<const char*> ids) {
        std::vector<LocalDatabase::Item> out;
        for (const char* id : ids) {
            out.emplace_back(QString::fromUtf8(id),
                             QByteArray("{\"id\":\"") + id + QByteArray("\"}"));
        }
        return out;
    }
    // Keeps the order in which list returns the rows; a test that does not care about the order
    // must sort the result.
    QStringList ids(C c) {
        QStringList out;
        for (const auto& [id, json] : db->list(c)) out.append(id);
        return out;
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalDatabase> db;
    int migracoes = 0;
};

TEST_F(Banco, OpeningTheSameRootTwiceGivesTheSameInstanceAndMigratesOnce) {
    // Compares shared pointers, so this asks for the very same object and not for an equal one.
    EXPECT_EQ(LocalDatabase::open(dir.path()), db);
    EXPECT_EQ(migracoes, 1);
    EXPECT_EQ(db->folder(), QDir(dir.path()).filePath(QStringLiteral("banco")));
}

TEST_F(Banco, OpeningAfterTheFolderVanishedGivesAFreshInstanceAndMigratesAgain) {
    db->cacheHash(QStringLiteral("k"), {QStringLiteral("x"), 1});
    // The old instance is still open and still held by db when its folder goes. The next open
    // therefore has to look at the disk and not just at the instances it already has.
    ASSERT_TRUE(QDir(db->folder()).removeRecursively());
    auto novo = LocalDatabase::open(dir.path());
    EXPECT_NE(novo, db);
    // One run comes from SetUp and one from this open: a recreated folder counts as new and is
    // migrated again.
    EXPECT_EQ(migracoes, 2);
    EXPECT_TRUE(QFileInfo::exists(novo->folder() + QStringLiteral("/banco.diario")));
}

TEST_F(Banco, WritesThatChangeNothingPostNothing) {
    // A write is announced twice, by the instance itself and by the process-wide center, so both
    // are watched.
    QSignalSpy proprio(db.get(), &LocalDatabase::didChange);
    QSignalSpy central(&LocalDatabaseCenter::instance(), &LocalDatabaseCenter::didChange);
    EXPECT_EQ(db->put(C::drivers, {}), 0);
    EXPECT_EQ(db->remove(C::drivers, {}), 0);
    EXPECT_EQ(db->put(C::drivers, itens({"a", "b"})), 2);
    EXPECT_EQ(proprio.count(), 1);
    ASSERT_EQ(central.count(), 1);
    // The center speaks for many databases, so its signal carries the pointer of the one that
    // changed.
    EXPECT_EQ(central.at(0).at(0).value<LocalDatabase*>(), db.get());
    // The same ids with the same JSON count as 0 changes, and the spy below stays at 1.
    EXPECT_EQ(db->put(C::drivers, itens({"a", "b"})), 0);
    EXPECT_EQ(proprio.count(), 1);
    // Replacing with an empty list deletes both rows. The result counts the deletions (2), yet
    // they are announced in one signal.
    EXPECT_EQ(db->replace(C::drivers, {}), 2);
    EXPECT_EQ(proprio.count(), 2);
    EXPECT_TRUE(ids(C::drivers).isEmpty());
}

TEST_F(Banco, SaveDeletesWhatTheInstanceKnewAndNoLongerGets) {
    // A fresh instance knows nothing: an empty save deletes nothing.
    ASSERT_EQ(db->put(C::tracks, itens({"x"})), 1);
    // x came in through put, which does not add to what save knows, so x outlives each save in
    // this test.
    EXPECT_EQ(db->save(C::tracks, {}), 0);
    EXPECT_EQ(ids(C::tracks), QStringList{QStringLiteral("x")});
    EXPECT_EQ(db->save(C::tracks, itens({"c", "a", "b"})), 3);
    // b is already there unchanged and counts 0; a and c were known and are now missing, which
    // gives 2 deletions.
    EXPECT_EQ(db->save(C::tracks, itens({"b"})), 2);
    EXPECT_EQ(ids(C::tracks), (QStringList{QStringLiteral("x"), QStringLiteral("b")}));
    // After the previous save b alone is known, so 1 row goes and x stays.
    EXPECT_EQ(db->save(C::tracks, {}), 1);
    EXPECT_EQ(ids(C::tracks), QStringList{QStringLiteral("x")});
}

// A save is one step: reading what it knew, writing and deleting. A second save that runs while
// the first is between its write and its delete (here one started by a listener of the first's
// change) used to lose its rows to the first one's delete.
TEST_F(Banco, ASaveStartedDuringAnotherKeepsItsRows) {
    ASSERT_EQ(db->save(C::tracks, itens({"k"})), 1);
    bool dentro = false;
    // The listener runs on the same thread, inside the save that made the change. The nested save
    // changes rows as well and signals again, so dentro keeps the listener from calling itself
    // without end.
    auto conn = QObject::connect(db.get(), &LocalDatabase::didChange, [&] {
        if (dentro) return;
        dentro = true;
        db->save(C::tracks, itens({"k", "b"}));
    });
    // Starting from k, this save leaves just a. The nested one then has to leave k and b and
    // delete a, as if it had started after this one ended.
    db->save(C::tracks, itens({"a"}));
    QObject::disconnect(conn);
    // The later save wins whole: its rows are there, the earlier one's are gone, and the next
    // save knows every row there is.
    QStringList rows = ids(C::tracks);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("b"), QStringLiteral("k")}));
    // Both rows must be known to the instance for this to return 2; a row lost from the
    // bookkeeping would stay behind.
    EXPECT_EQ(db->save(C::tracks, {}), 2);
    EXPECT_TRUE(ids(C::tracks).isEmpty());
}

// Saves from several threads at once: whatever their order, a final save leaves exactly its
// rows, since every row any save wrote is known to the instance.
TEST_F(Banco, SavesFromSeveralThreadsNeverLeaveUnknownRows) {
    // Each round runs 4 threads of 5 saves, so 20 different ids compete. Many rounds give the
    // threads more chances to interleave.
    for (int round = 0; round < 30; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t and round are captured by value, since the loops go on changing them while the
            // threads run.
            threads.emplace_back([this, t, round] {
                for (int k = 0; k < 5; ++k) {
                    std::vector<LocalDatabase::Item> items;
                    const QString id = QStringLiteral("r%1-t%2-k%3").arg(round).arg(t).arg(k);
                    items.emplace_back(id, QByteArray("{}"));
                    // The count is ignored because it depends on which other saves came before.
                    db->save(C::drivers, items);
                }
            });
        }
        for (auto& th : threads) th.join();
        db->save(C::drivers, itens({"fim"}));
        // Stops at the first bad round. The row fim that a round leaves is known too, so the next
        // round's saves delete it.
        ASSERT_EQ(ids(C::drivers), QStringList{QStringLiteral("fim")}) << "round " << round;
    }
}

TEST_F(Banco, MetaIsAbsentWhenMissingOrClosed) {
    EXPECT_FALSE(db->meta(QStringLiteral("nada")));
    db->setMeta(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(db->meta(QStringLiteral("k")), QStringLiteral("v"));
    // Writing nullopt removes the key, which is not the same as storing an empty string.
    db->setMeta(QStringLiteral("k"), std::nullopt);
    EXPECT_FALSE(db->meta(QStringLiteral("k")));
    LocalDatabase::close(dir.path());
    // SetUp's hook did write this key, so its absence comes from the closed state. Reading meta
    // after close gives nothing, while put throws.
    EXPECT_FALSE(db->meta(QStringLiteral("migracao_json")));
}

TEST_F(Banco, ClosedDatabaseThrowsTheCoreCodeAndText) {
    LocalDatabase::close(dir.path());
    try {
        db->put(C::tags, itens({"a"}));
        FAIL() << "não falhou";
    } catch (const LocalDatabase::Failure& f) {
        EXPECT_EQ(f.code, 5u);
        EXPECT_EQ(f.message, QStringLiteral("banco não está aberto"));
        EXPECT_EQ(f.description(), QStringLiteral("banco local (5): banco não está aberto"));
    }
}

TEST_F(Banco, BadRecordJsonThrowsAndChangesNothing) {
    QSignalSpy proprio(db.get(), &LocalDatabase::didChange);
    std::vector<LocalDatabase::Item> v;
    // The valid record comes before the bad one on purpose: if a batch were written row by row, a
    // would be stored before b fails.
    v.emplace_back(QStringLiteral("a"), QByteArray("{}"));
    v.emplace_back(QStringLiteral("b"), QByteArray("[1]"));
    try {
        db->put(C::maps, v);
        FAIL();
    } catch (const LocalDatabase::Failure& f) {
        EXPECT_EQ(f.code, 2u);
        EXPECT_EQ(f.message, QStringLiteral("o registro precisa ser um objeto JSON"));
    }
    EXPECT_FALSE(db->get(C::maps, QStringLiteral("a")));
    EXPECT_EQ(proprio.count(), 0);
}

TEST_F(Banco, InvalidUtf8ReachesTheCoreAsReplacementCharacters) {
    std::vector<LocalDatabase::Item> v;
    // The byte FF cannot occur in UTF-8. The hex escape ends at y, which is not a hex digit.
    v.emplace_back(QStringLiteral("a"), QByteArray("{\"n\":\"x\xFFy\"}"));
    ASSERT_EQ(db->put(C::sessions, v), 1);
    // EF BF BD is U+FFFD in UTF-8, one replacement character for the one bad byte; the text around
    // it is kept.
    EXPECT_EQ(*db->get(C::sessions, QStringLiteral("a")), QByteArray("{\"n\":\"x\xEF\xBF\xBDy\"}"));
}

TEST_F(Banco, PendingMarksDeletedWhenTheDeletionIsNotOlderThanEveryField) {
    ASSERT_EQ(db->put(C::files, itens({"a", "b"})), 2);
    ASSERT_EQ(db->remove(C::files, {QStringLiteral("a")}), 1);
    // Two puts and one removal make three changes. The removal gives a the number 3, so a now
    // comes after b although it was written first.
    auto p = db->pending(10);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].id, QStringLiteral("b"));
    EXPECT_FALSE(p[0].deleted);
    EXPECT_EQ(p[1].id, QStringLiteral("a"));
    EXPECT_TRUE(p[1].deleted);
    EXPECT_EQ(p[1].seq, 3);
}

TEST_F(Banco, HashIsAbsentForAMissingFileAndCachedOnceRead) {
    const QString path = dir.filePath(QStringLiteral("s.xrz"));
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1714566896, Qt::UTC);
    // The miss must not be remembered, since the same path, name and date are asked again once the
    // file exists.
    EXPECT_FALSE(db->hash(path, QStringLiteral("s.xrz"), at));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    auto h = db->hash(path, QStringLiteral("s.xrz"), at);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->sha,
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(h->size, 3);
    // With the file gone, an equal answer can come only from the cache, found by the same name and
    // date.
    QFile::remove(path);
    EXPECT_EQ(db->hash(path, QStringLiteral("s.xrz"), at), h);
}

TEST_F(Banco, CollectionsMatchTheirRawValuesExactly) {
    ASSERT_EQ(LocalDatabase::allCollections().size(), 11u);
    for (C c : LocalDatabase::allCollections()) {
        EXPECT_EQ(LocalDatabase::collection(LocalDatabase::rawValue(c)), c);
    }
    EXPECT_EQ(LocalDatabase::rawValue(C::trackSettings), QStringLiteral("pistas_ajustes"));
    // Matching is case-sensitive: the stored name is pilotos.
    EXPECT_FALSE(LocalDatabase::collection(QStringLiteral("Pilotos")));
}

TEST_F(Banco, DatesAreWholeSecondsInUtc) {
    const QDateTime d = QDateTime::fromSecsSinceEpoch(1714566896, Qt::UTC);
    EXPECT_EQ(LocalDatabase::encodeDate(d), QStringLiteral("2024-05-01T12:34:56Z"));
    EXPECT_EQ(LocalDatabase::decodeDate(QStringLiteral("2024-05-01T12:34:56Z")), d);
    // A fraction of a second is refused, not cut off.
    EXPECT_FALSE(LocalDatabase::decodeDate(QStringLiteral("2024-05-01T12:34:56.5Z")));
}

TEST_F(Banco, CloudMethodsBindUploadConfirmAndApply) {
    ASSERT_EQ(db->put(C::tracks, itens({"p1"})), 1);
    EXPECT_TRUE(db->cloudAccount(QStringLiteral("conta")));
    // True means the account was newly bound; giving the same one again changes nothing.
    EXPECT_FALSE(db->cloudAccount(QStringLiteral("conta")));
    auto o = db->cloudOutbox(10, 100000);
    ASSERT_EQ(o.items.size(), 1u);
    EXPECT_TRUE(o.body.startsWith("{\"mudancas\":[{\"c\":\"pistas\",\"id\":\"p1\""));
    // Confirming takes the very items the outbox returned, which leaves the next outbox empty.
    EXPECT_EQ(db->cloudConfirm(o.items), 1u);
    EXPECT_TRUE(db->cloudOutbox(10, 100000).isEmpty());
    // An argument of 0 still asks for a limit of 1, and desde is 0 because no page has been
    // applied yet.
    EXPECT_EQ(db->cloudInboxRequest(0), QByteArray("{\"desde\":0,\"limite\":1}"));
    auto a = db->cloudApply(
        "{\"mudancas\":[{\"c\":\"pilotos\",\"id\":\"d\",\"criado\":1,\"campos\":{\"n\":{\"v\":"
        "\"1\",\"t\":2}}}],\"ate\":40,\"mais\":true}");
    EXPECT_EQ(a.changed, 1u);
    EXPECT_TRUE(a.more);
    EXPECT_EQ(a.cursor, 40);
    auto s = db->summary();
    EXPECT_EQ(s.collections.value(QStringLiteral("pilotos")), 1);
    // p1 was confirmed, and d came from the cloud, so applying it must not queue it for upload
    // again.
    EXPECT_EQ(s.pending, 0);
}

}  // namespace
