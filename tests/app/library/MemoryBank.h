// An in-memory record database for the library tests: records per collection in creation order
// (ordered records by their order), meta keys, a file-hash cache, counters of every write and of
// every digest asked for, a switch that makes writes to one collection fail like a read-only copy,
// and one that makes the bank refuse writes up front.
#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QSet>
#include <algorithm>

#include "library/LibraryBank.h"

namespace zavora::test {

// Keeps each collection as a map from id to JSON, order and creation number, so a test can run the
// row code without a database and then look at exactly what was stored. put and remove check the
// failure switch first, then count themselves, then touch the data, so a refused call leaves
// records and counters as they were. One clock numbers the new records of all collections, and
// list() sorts by those numbers where the order does not decide.
class MemoryBank : public LibraryBank {
public:
    // `created` is set at insertion and kept by later updates, so changing a record's JSON does
    // not move it in the list.
    struct Record {
        QByteArray json;
        std::optional<double> order;
        qint64 created = 0;
    };

    explicit MemoryBank(QString folder = QStringLiteral("/tmp/banco"))
        : folder_(std::move(folder)) {}

    QString folder() const override { return folder_; }

    QList<QPair<QString, QByteArray>> list(Collection c) override {
        if (failList.contains(c)) throw BankFailure(5, QStringLiteral("banco não está aberto"));
        QList<QPair<QString, Record>> rows;
        for (auto it = data[c].cbegin(); it != data[c].cend(); ++it)
            rows.append({it.key(), it.value()});
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            // A record without an order counts as 1e300 and so comes after the ordered ones:
            // orders 1, none, 0 are listed as 0, 1, none. Equal orders fall back on the creation
            // number.
            const double x = a.second.order.value_or(1e300), y = b.second.order.value_or(1e300);
            if (x != y) return x < y;
            return a.second.created < b.second.created;
        });
        QList<QPair<QString, QByteArray>> out;
        for (const auto& r : rows) out.append({r.first, r.second.json});
        return out;
    }

    int put(Collection c, const QList<BankItem>& items) override {
        if (failWrite.contains(c))
            throw BankFailure(6, QStringLiteral("cópia do admin: somente leitura"));
        // Counts the call even when no item changes anything, so a test that finds `puts` at 0
        // knows that put was not called at all.
        ++puts;
        QSet<QString> ids;
        for (const BankItem& i : items) {
            // A repeated id is noted and not refused; in the loop below its last item wins.
            if (ids.contains(i.id)) duplicatePut = true;
            ids.insert(i.id);
        }
        int n = 0;
        for (const BankItem& i : items) {
            // Notes each id asked for, also when the stored record is already the same; the result
            // counts the records really added or changed.
            putIds[c].append(i.id);
            auto it = data[c].find(i.id);
            if (it == data[c].end()) {
                data[c].insert(i.id, Record{i.json, i.order, ++clock_});
                ++n;
            } else if (it->json != i.json || it->order != i.order) {
                it->json = i.json;
                it->order = i.order;
                ++n;
            }
        }
        return n;
    }

    int remove(Collection c, const QStringList& ids) override {
        if (failWrite.contains(c))
            throw BankFailure(6, QStringLiteral("cópia do admin: somente leitura"));
        ++deletes;
        int n = 0;
        for (const QString& id : ids) {
            // Ids that are not stored are noted too, while the result counts the records that were
            // there.
            deletedIds[c].append(id);
            n += int(data[c].remove(id));
        }
        return n;
    }

    std::optional<QByteArray> get(Collection c, const QString& id) override {
        if (failList.contains(c)) throw BankFailure(5, QStringLiteral("banco não está aberto"));
        const auto it = data[c].constFind(id);
        if (it == data[c].cend()) return std::nullopt;
        return it->json;
    }

    std::optional<QString> meta(const QString& key) override {
        if (!metas.contains(key)) return std::nullopt;
        return metas.value(key);
    }
    void setMeta(const QString& key, const std::optional<QString>& value) override {
        if (failMeta) throw BankFailure(6, QStringLiteral("cópia do admin: somente leitura"));
        if (value)
            metas.insert(key, *value);
        else
            metas.remove(key);
    }

    std::optional<FileDigest> hash(const QString& path, const QString& key,
                                   const QDateTime& at) override {
        // Each question is counted here, but `filesRead` grows only when the file is opened. A
        // cached digest is returned without a look at the path, even if the file is gone by then.
        ++hashCalls;
        // The time is cut to whole seconds in UTC, as in "key|2024-03-05T14:00:00Z".
        const QString k = key + u'|' + at.toUTC().toString(Qt::ISODate);
        if (hashes.contains(k)) return hashes.value(k);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        ++filesRead;
        const QByteArray bytes = f.readAll();
        FileDigest d{QString::fromLatin1(
                         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
                     bytes.size()};
        hashes.insert(k, d);
        return d;
    }
    // The key is stored as given: hash() finds the digest only if the key already ends in "|" and
    // the time.
    void seedHash(const QString& key, const FileDigest& d) override { hashes.insert(key, d); }
    void checkWritable() override {
        if (readOnly) throw BankFailure(6, QStringLiteral("cópia do admin: somente leitura"));
    }

    // Empty when there is no such record, so a comparison with expected JSON fails instead of
    // crashing.
    QByteArray json(Collection c, const QString& id) const { return data[c].value(id).json; }
    int count(Collection c) const { return int(data[c].size()); }
    void resetCounters() {
        puts = deletes = filesRead = hashCalls = 0;
        putIds.clear();
        deletedIds.clear();
    }

    QHash<Collection, QMap<QString, Record>> data;
    QMap<QString, QString> metas;
    QMap<QString, FileDigest> hashes;
    QSet<Collection> failWrite, failList;
    bool failMeta = false;
    bool readOnly = false;  // every write refused up front (`failWrite` refuses only when writing)
    bool duplicatePut = false;
    int puts = 0, deletes = 0, filesRead = 0, hashCalls = 0;
    QHash<Collection, QStringList> putIds, deletedIds;

private:
    QString folder_;
    qint64 clock_ = 0;
};

}  // namespace zavora::test
