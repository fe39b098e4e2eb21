// What the session library needs of the record database: list, put and delete records of its
// eleven collections, read and set meta keys, and hash session files through a cache. The live
// implementation forwards to the LocalDatabase client of the library's "banco" folder; tests use
// an in-memory one. Besides the interface, a bank keeps the library's row baseline: per
// collection, the encoded rows as last read or written, so that a save writes only rows that
// changed since then (a save never rewrites rows that a sync merged in meanwhile with stale
// content) and deletes only rows it had seen.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace zavora {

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
    dismissed
};
QString collectionName(Collection c);
std::optional<Collection> collectionFromName(const QString& name);

struct BankItem {
    QString id;
    QByteArray json;
    std::optional<double> order;
};

struct FileDigest {
    QString sha;
    qint64 size = 0;
};

// A failure of the record database: the core's code and message.
struct BankFailure : std::runtime_error {
    BankFailure(quint32 code, const QString& message)
        : std::runtime_error(message.toStdString()), code(code), message(message) {}
    quint32 code;
    QString message;
    QString description() const {
        return QStringLiteral("banco local (%1): %2").arg(code).arg(message);
    }
};

class LibraryBank {
public:
    virtual ~LibraryBank() = default;

    virtual QString folder() const = 0;
    virtual QList<QPair<QString, QByteArray>> list(Collection c) = 0;  // throws BankFailure
    virtual int put(Collection c, const QList<BankItem>& items) = 0;   // throws BankFailure
    virtual int remove(Collection c, const QStringList& ids) = 0;      // throws BankFailure
    virtual std::optional<QString> meta(const QString& key) = 0;       // never throws
    virtual void setMeta(const QString& key, const std::optional<QString>& value) = 0;
    // Content hash of a session file, cached under key + "|" + ISO date; absent when unreadable.
    virtual std::optional<FileDigest> hash(const QString& path, const QString& key,
                                           const QDateTime& at) = 0;
    virtual void seedHash(const QString& cacheKey, const FileDigest& digest) = 0;

    // Row baseline: collection -> id -> encoded row as last read or written by the library.
    QHash<Collection, QHash<QString, QByteArray>> baseline;
};

inline size_t qHash(Collection c, size_t seed = 0) { return ::qHash(int(c), seed); }

}  // namespace zavora
