// LibraryBank over LocalDatabase (see LocalDatabaseBank.h).
#include "library/LocalDatabaseBank.h"

#include "library/LibraryRows.h"

namespace zavora {

namespace {

// A bank over a database that LocalDatabase::open is still opening: the migration writes
// through it without holding a reference the registry would keep.
class BorrowedBank : public LibraryBank {
public:
    // Holds a plain reference, so it must not outlive the database it is given. LocalDatabaseBank
    // builds one on the stack for a single call, which keeps the conversions between Qt and client
    // types in this class alone.
    explicit BorrowedBank(LocalDatabase& db) : db_(db) {}
    QString folder() const override { return db_.folder(); }
    QList<QPair<QString, QByteArray>> list(Collection c) override {
        QList<QPair<QString, QByteArray>> out;
        // Repacks the client's entries as QPair in the order they arrive; an empty collection
        // gives an empty list.
        for (auto& [id, json] : db_.list(c)) out.append({id, json});
        return out;
    }
    int put(Collection c, const QList<BankItem>& items) override {
        // The client takes a std::vector, so the items are copied into one in the same order.
        return db_.put(c, std::vector<BankItem>(items.begin(), items.end()));
    }
    int remove(Collection c, const QStringList& ids) override { return db_.remove(c, ids); }
    std::optional<QString> meta(const QString& key) override { return db_.meta(key); }
    void setMeta(const QString& key, const std::optional<QString>& value) override {
        db_.setMeta(key, value);
    }
    std::optional<FileDigest> hash(const QString& path, const QString& key,
                                   const QDateTime& at) override {
        return db_.hash(path, key, at);
    }
    void seedHash(const QString& cacheKey, const FileDigest& d) override {
        db_.cacheHash(cacheKey, d);
    }

private:
    LocalDatabase& db_;
};

}  // namespace

LocalDatabaseBank::LocalDatabaseBank(std::shared_ptr<LocalDatabase> db) : db_(std::move(db)) {}

std::shared_ptr<LocalDatabaseBank> LocalDatabaseBank::open(const SessionStorage& storage) {
    // Must come before the open below, because the migration runs inside LocalDatabase::open;
    // installed later, it would miss this library's first opening.
    installMigration();
    auto db = LocalDatabase::openOrLog(storage.root());
    // A failed open has already been logged, so callers only have to test for null and can go on
    // without a bank.
    if (!db) return nullptr;
    return std::make_shared<LocalDatabaseBank>(std::move(db));
}

void LocalDatabaseBank::installMigration() {
    // Captures nothing, so it stays valid however long the hook is kept. The database arrives
    // while still being opened, without a shared pointer to it; hence the borrowed bank, which
    // lasts only for the import.
    LocalDatabase::setMigration([](const QString& root, LocalDatabase& db) {
        BorrowedBank bank(db);
        LibraryRows::migrate(SessionStorage(root), bank);
    });
}

QString LocalDatabaseBank::folder() const { return BorrowedBank(*db_).folder(); }
QList<QPair<QString, QByteArray>> LocalDatabaseBank::list(Collection c) {
    return BorrowedBank(*db_).list(c);
}
int LocalDatabaseBank::put(Collection c, const QList<BankItem>& items) {
    return BorrowedBank(*db_).put(c, items);
}
int LocalDatabaseBank::remove(Collection c, const QStringList& ids) {
    return BorrowedBank(*db_).remove(c, ids);
}
std::optional<QByteArray> LocalDatabaseBank::get(Collection c, const QString& id) {
    // Asks the client directly for the one row, since BorrowedBank has no override of its own for
    // get.
    return db_->get(c, id);
}
std::optional<QString> LocalDatabaseBank::meta(const QString& key) { return db_->meta(key); }
void LocalDatabaseBank::setMeta(const QString& key, const std::optional<QString>& value) {
    BorrowedBank(*db_).setMeta(key, value);
}
std::optional<FileDigest> LocalDatabaseBank::hash(const QString& path, const QString& key,
                                                  const QDateTime& at) {
    return BorrowedBank(*db_).hash(path, key, at);
}
void LocalDatabaseBank::checkWritable() { db_->checkWritable(); }
void LocalDatabaseBank::seedHash(const QString& cacheKey, const FileDigest& digest) {
    BorrowedBank(*db_).seedHash(cacheKey, digest);
}
std::shared_ptr<LibraryBank> LocalDatabaseBank::concurrentView() const {
    // The new bank shares this client instead of opening the folder again. The shared pointer
    // keeps the client alive until the last bank holding it is gone, so a view may outlive the
    // bank that made it.
    return std::make_shared<LocalDatabaseBank>(db_);
}

}  // namespace zavora
