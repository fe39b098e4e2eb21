// What the session library needs of the record database: list, put and delete records of its
// eleven collections, read and set meta keys, and hash session files through a cache. The live
// implementation forwards to the LocalDatabase client of the library's "banco" folder; tests use
// an in-memory one. Besides the interface, a bank keeps the library's row baseline: per
// collection, the encoded rows as last read or written, so that a save writes only rows that
// changed since then (a save never rewrites rows that a sync merged in meanwhile with stale
// content) and deletes only rows it had seen; what the index save last made of each session
// record, so that a save resolves, hashes and encodes only the records that changed; and the rows
// this version cannot read (a newer version's shape of a field, a damaged record): no save puts or
// deletes them, and a reload never takes them for deletions made elsewhere.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "database/LocalDatabase.h"
#include "library/DownloadIndex.h"

namespace zavora {

// The record database's own types serve the library: one collection list with its stored names
// (LocalDatabase::rawValue), one item, one file digest, one failure with its text.
using Collection = LocalDatabase::Collection;
using BankItem = LocalDatabase::Item;
using FileDigest = LocalDatabase::FileHash;
using BankFailure = LocalDatabase::Failure;

class LibraryBank {
public:
    virtual ~LibraryBank() = default;

    virtual QString folder() const = 0;
    virtual QList<QPair<QString, QByteArray>> list(Collection c) = 0;  // throws BankFailure
    virtual int put(Collection c, const QList<BankItem>& items) = 0;   // throws BankFailure
    virtual int remove(Collection c, const QStringList& ids) = 0;      // throws BankFailure
    // One live record as stored now; none when absent or deleted. Throws BankFailure.
    virtual std::optional<QByteArray> get(Collection c, const QString& id) {
        for (const auto& [key, json] : list(c))
            if (key == id) return json;
        return std::nullopt;
    }
    virtual std::optional<QString> meta(const QString& key) = 0;       // never throws
    virtual void setMeta(const QString& key, const std::optional<QString>& value) = 0;
    // Content hash of a session file, cached under key + "|" + ISO date; absent when unreadable.
    virtual std::optional<FileDigest> hash(const QString& path, const QString& key,
                                           const QDateTime& at) = 0;
    virtual void seedHash(const QString& cacheKey, const FileDigest& digest) = 0;
    // Throws BankFailure when writes are refused now (another copy of the program holds the
    // database, or it is an administrator's read-only copy); writes nothing.
    virtual void checkWritable() {}
    // A bank over the same database with a baseline of its own, whose reads may run on another
    // thread while this one is in use; none (the default) when the database cannot be read from
    // two threads at once.
    virtual std::shared_ptr<LibraryBank> concurrentView() const { return nullptr; }

    // Row baseline: collection -> id -> encoded row as last read or written by the library.
    QHash<Collection, QHash<QString, QByteArray>> baseline;
    // Rows listed by the database that did not read, as of the last load of their collection:
    // collection -> id -> why.
    QHash<Collection, QHash<QString, QString>> unreadable;
    // "collection|id|why" of every unreadable row already logged: each is logged once.
    QSet<QString> reportedUnreadable;
    // The keys of rows that this version does not know (written by another client, a newer
    // version), as of the last load of their collection: collection -> id -> keys. A save keeps
    // them as they are stored.
    QHash<Collection, QHash<QString, QStringList>> foreignKeys;

    // A session record with the digest of its file, as the last index load or save made its rows:
    // a later save takes the rows of an unchanged record from here.
    struct IndexRow {
        DownloadRecord record;
        FileDigest digest;
        QByteArray session;  // its session row
        QByteArray file;     // its file row; empty until a save made it
    };
    QHash<QString, IndexRow> indexRows;  // by session row id
    // Which file row each session row uses and which session rows use each file row, as the last
    // index load or save left them: a save of a few records knows without a walk whether a file
    // row they left is still used.
    QHash<QString, QString> fileOf;           // session row id -> SHA-256
    QHash<QString, QSet<QString>> fileUsers;  // SHA-256 -> session row ids
};

}  // namespace zavora
