// The live LibraryBank: the session library's rows kept in the record database of the library's
// "banco" folder through its LocalDatabase client, whose types (collections, items, digests,
// failures) the bank shares. installMigration() plugs the library's one-time JSON import into
// LocalDatabase::open, which runs it while "migracao_json" is absent.
#pragma once

#include <memory>

#include "database/LocalDatabase.h"
#include "library/LibraryBank.h"
#include "library/SessionStorage.h"

namespace zavora {

class LocalDatabaseBank : public LibraryBank {
public:
    explicit LocalDatabaseBank(std::shared_ptr<LocalDatabase> db);

    // Opens (and migrates) the database of a library; absent, after logging, when it does not open.
    static std::shared_ptr<LocalDatabaseBank> open(const SessionStorage& storage);
    static void installMigration();

    LocalDatabase& database() const { return *db_; }
    QString folder() const override;
    QList<QPair<QString, QByteArray>> list(Collection c) override;
    int put(Collection c, const QList<BankItem>& items) override;
    int remove(Collection c, const QStringList& ids) override;
    std::optional<QByteArray> get(Collection c, const QString& id) override;
    std::optional<QString> meta(const QString& key) override;
    void setMeta(const QString& key, const std::optional<QString>& value) override;
    std::optional<FileDigest> hash(const QString& path, const QString& key,
                                   const QDateTime& at) override;
    void seedHash(const QString& cacheKey, const FileDigest& digest) override;
    void checkWritable() override;
    // The client serialises its calls: any number of banks over it may read at once.
    std::shared_ptr<LibraryBank> concurrentView() const override;

private:
    std::shared_ptr<LocalDatabase> db_;
};

}  // namespace zavora
