// The application's client of one record database folder: it turns method calls into the core's
// database operations through `Nucleo::call`, throws the core's failures as its own `Failure`,
// keeps one instance per folder in a process-wide registry, and announces every put, replace or
// delete that changed at least one record, synchronously on the calling thread, with the
// instance's `didChange` signal and the process-wide `LocalDatabaseCenter::didChange` (the
// notification "Zavora.LocalDatabase.didChange", the client as sender). Observers on another
// thread get it queued by Qt's usual connection rules.
//
// The storage root is given as its folder path; the database folder is "banco" inside it. The
// one-time migration of the library's older files is a hook that the session library installs
// (`setMigration`); until then an open that finds "migracao_json" absent has nothing to run.
//
// Thread safety: any thread may call; the core serialises database work behind its own lock. The
// registry lock serialises open and close and is held across the migration; each instance's own
// lock guards only its caches and is never held across a core call or a file read.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zavora {

class LocalDatabase;

// The process-wide side of the change notification.
class LocalDatabaseCenter : public QObject {
    Q_OBJECT
public:
    static LocalDatabaseCenter& instance();

signals:
    // The notification "Zavora.LocalDatabase.didChange"; `sender` is the client that changed.
    void didChange(zavora::LocalDatabase* sender);
};

class LocalDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDidChange = "Zavora.LocalDatabase.didChange";

    // The eleven collections; the raw value is the name the core stores them under.
    enum class Collection {
        devices,
        sessions,
        files,
        tags,
        drivers,
        tracks,
        championships,
        maps,
        mathChannels,
        trackSettings,
        dismissed,
    };
    static QString rawValue(Collection c);
    // Exact match only (letter case included).
    static std::optional<Collection> collection(const QString& raw);
    static std::span<const Collection> allCollections();

    struct Item {
        Item() = default;
        Item(QString id, QByteArray json, std::optional<double> order = std::nullopt)
            : id(std::move(id)), json(std::move(json)), order(order) {}
        QString id;
        QByteArray json;  // one JSON object, UTF-8
        std::optional<double> order;
    };

    struct Change {
        QString collection;
        QString id;
        qint64 seq = 0;
        bool deleted = false;
        bool operator==(const Change&) const = default;
    };

    struct OutboxItem {
        QString collection;
        QString id;
        qint64 seq = 0;
        bool operator==(const OutboxItem&) const = default;
    };

    struct Outbox {
        QByteArray body;
        std::vector<OutboxItem> items;
        bool isEmpty() const { return items.empty(); }
    };

    struct Summary {
        QMap<QString, qint64> collections;
        qint64 pending = 0;
    };

    struct Applied {
        quint32 changed = 0;
        bool more = false;
        qint64 cursor = 0;
    };

    struct FileHash {
        QString sha;
        qint64 size = 0;
        bool operator==(const FileHash&) const = default;
    };

    // A core failure of a database operation.
    class Failure : public std::exception {
    public:
        Failure(quint32 code, QString message);
        quint32 code = 0;
        QString message;
        // "banco local (<code>): <message>"
        QString description() const;
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        QByteArray m_what;
    };

    // The one-time migration run by `open` when "migracao_json" is absent: storage root, client.
    using Migration = std::function<void(const QString& root, LocalDatabase& db)>;
    static void setMigration(Migration migration);

    static std::shared_ptr<LocalDatabase> open(const QString& root);
    static std::shared_ptr<LocalDatabase> openOrLog(const QString& root);
    static void close(const QString& root);
    // SHA-256 as 64 lower-case hexadecimal digits; throws `Failure` when the core fails (out of
    // memory for the size of the bytes).
    static QString sha256(const QByteArray& bytes);

    // Dates in stored rows: ISO-8601 internet date-time in whole seconds, UTC.
    static QString encodeDate(const QDateTime& date);
    // Absent for any other form (fractional seconds included).
    static std::optional<QDateTime> decodeDate(const QString& text);

    QString folder() const { return m_folder; }

    std::vector<std::pair<QString, QByteArray>> list(Collection c);
    std::optional<QByteArray> get(Collection c, const QString& id);
    int replace(Collection c, const std::vector<Item>& items);
    int put(Collection c, const std::vector<Item>& items);
    // `delete(_:_:)`: marks every live record among `ids` as deleted.
    int remove(Collection c, const QStringList& ids);
    // Throws the failure every write would meet now (the folder held by another copy of the
    // program, an administrator's read-only copy); a write of nothing, so nothing changes.
    void checkWritable();
    // Never throws: any failure reads as absent.
    std::optional<QString> meta(const QString& key);
    void setMeta(const QString& key, const std::optional<QString>& value);
    std::vector<Change> pending(quint32 max);
    // The changes waiting to go up among the records `ids` of `c` (a few: one request each).
    std::vector<Change> pending(Collection c, const QStringList& ids);
    quint32 cloudConfirm(const std::vector<OutboxItem>& items);
    Summary summary();
    Outbox cloudOutbox(quint32 maxItems, quint32 maxBytes);
    QByteArray cloudInboxRequest(quint32 limit);
    Applied cloudApply(const QByteArray& page);
    bool cloudAccount(const QString& account);

    // The content hash of a stored session file, cached per key and date.
    std::optional<FileHash> hash(const QString& path, const QString& key, const QDateTime& at);
    // The content hash of a file, not cached; none when it cannot be read. Any thread.
    static std::optional<FileHash> hashFile(const QString& path);
    // Replaces the content of a collection as this instance knows it.
    int save(Collection c, const std::vector<Item>& items);

    // The records this client wrote (put, replaced or deleted) since the last call, by collection
    // (as `int(Collection)`), from the writes that changed at least one record: what the
    // sync driver's count of waiting files reads again after a change instead of every row. A
    // collection in `whole` was replaced, which deletes records the write does not name.
    struct Written {
        QHash<int, QSet<QString>> ids;
        QSet<int> whole;
    };
    Written takeWritten();

    // Bookkeeping for the library's typed reads and index loader.
    void addKnown(Collection c, const QStringList& ids);
    void cacheHash(const QString& cacheKey, const FileHash& hash);

signals:
    void didChange();

private:
    explicit LocalDatabase(QString folder);
    int write(std::uint32_t op, Collection c, const std::vector<Item>& items);
    // The same writes without the change announcement (save announces after its lock).
    int writeRows(std::uint32_t op, Collection c, const std::vector<Item>& items);
    int deleteRows(Collection c, const QStringList& ids);
    void announce(int count);
    void noteWritten(Collection c, const QStringList& ids, bool whole);

    const QString m_folder;
    std::mutex m_lock;  // guards m_hashes and m_known, and a whole save
    QHash<QString, FileHash> m_hashes;
    QHash<int, QSet<QString>> m_known;
    std::mutex m_writtenLock;  // guards m_written alone (taken inside m_lock by save)
    Written m_written;
};

inline size_t qHash(LocalDatabase::Collection c, size_t seed = 0) { return ::qHash(int(c), seed); }

}  // namespace zavora
