// LocalDatabase: requests and replies of the core's database operations 120-139, the registry of
// open folders, the change notification, the hash cache and the save bookkeeping.
#include "database/LocalDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

#include "bridge/Nucleo.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

using Op = Nucleo::Op;

// Gives each database folder one shared instance and passes its reads, writes and cloud exchanges
// to the core, which is told the folder in each such request. Row changes made through replace,
// put, remove and save go through writeRows or deleteRows, which record the touched ids, and are
// then announced to listeners as a separate step. The registry's lock covers opening and closing,
// m_lock the hash cache and the known ids, and m_writtenLock the record of written ids. Core
// failures leave run as LocalDatabase::Failure.
struct Registry {
    std::mutex lock;
    std::map<QString, std::shared_ptr<LocalDatabase>> open;
    LocalDatabase::Migration migration;
};

// Allocated once and not destroyed, so code that runs while the process exits can still use it.
Registry& registry() {
    static Registry* r = new Registry;  // lives for the whole process
    return *r;
}

// collection() and allCollections() see only what is listed here, so a new enum value must be
// added to this table as well as to rawValue.
constexpr std::array<LocalDatabase::Collection, 11> kCollections = {
    LocalDatabase::Collection::devices,      LocalDatabase::Collection::sessions,
    LocalDatabase::Collection::files,        LocalDatabase::Collection::tags,
    LocalDatabase::Collection::drivers,      LocalDatabase::Collection::tracks,
    LocalDatabase::Collection::championships, LocalDatabase::Collection::maps,
    LocalDatabase::Collection::mathChannels, LocalDatabase::Collection::trackSettings,
    LocalDatabase::Collection::dismissed,
};

// The result is both the registry key and the folder name the core gets: "/dados" gives
// "/dados/banco". open and close must build it the same way to meet the same entry.
QString folderOf(const QString& root) { return QDir(root).filePath(QStringLiteral("banco")); }

// Wall-clock milliseconds since 1970, rounded half away from zero.
std::int64_t now() {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // 1,500 microseconds become 1.5 and round to 2 ms. A present-day count of microseconds is
    // below 2^53, so the double holds it exactly.
    return static_cast<std::int64_t>(std::llround(static_cast<double>(us) / 1000.0));
}

// The wire carries this content as text, so bytes that are not valid UTF-8 are replaced instead of
// making the call fail.
QString lossy(const QByteArray& bytes) {
    return decodeUtf8Lossy({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size())});
}

// Runs one call, turning a core failure into LocalDatabase::Failure.
template <class Write, class Read>
auto run(Op op, Write&& write, Read&& read) {
    // Only the core's own failure is translated; an exception of another type passes through as it
    // is.
    try {
        return Nucleo::call(op, std::forward<Write>(write), std::forward<Read>(read));
    } catch (const Nucleo::Failure& f) {
        throw LocalDatabase::Failure(f.code, f.message);
    }
}

}  // namespace

LocalDatabaseCenter& LocalDatabaseCenter::instance() {
    static LocalDatabaseCenter* c = new LocalDatabaseCenter;
    return *c;
}

// description() reads code and message, so both members must be declared before m_what, whatever
// order this list shows.
LocalDatabase::Failure::Failure(quint32 code, QString message)
    : code(code), message(std::move(message)), m_what(description().toUtf8()) {}

QString LocalDatabase::Failure::description() const {
    // The message is put in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("banco local (%1): %2").arg(code).arg(message);
}

// These texts name the collection in requests to the core. Changing one would make the rows stored
// under the old name unreachable through it.
QString LocalDatabase::rawValue(Collection c) {
    switch (c) {
        case Collection::devices: return QStringLiteral("dispositivos");
        case Collection::sessions: return QStringLiteral("sessoes");
        case Collection::files: return QStringLiteral("arquivos");
        case Collection::tags: return QStringLiteral("etiquetas");
        case Collection::drivers: return QStringLiteral("pilotos");
        case Collection::tracks: return QStringLiteral("pistas");
        case Collection::championships: return QStringLiteral("campeonatos");
        case Collection::maps: return QStringLiteral("mapas");
        case Collection::mathChannels: return QStringLiteral("canais");
        case Collection::trackSettings: return QStringLiteral("pistas_ajustes");
        case Collection::dismissed: return QStringLiteral("excluidos");
    }
    // Reached only by a value outside the enum.
    return {};
}

// The match is exact, including case; any other text gives none.
std::optional<LocalDatabase::Collection> LocalDatabase::collection(const QString& raw) {
    for (Collection c : kCollections) {
        if (rawValue(c) == raw) return c;
    }
    return std::nullopt;
}

std::span<const LocalDatabase::Collection> LocalDatabase::allCollections() { return kCollections; }

LocalDatabase::LocalDatabase(QString folder) : m_folder(std::move(folder)) {}

// Affects only later opens: a folder already in the registry does not run the new migration.
void LocalDatabase::setMigration(Migration migration) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().migration = std::move(migration);
}

std::shared_ptr<LocalDatabase> LocalDatabase::open(const QString& root) {
    Registry& reg = registry();
    // Held through the core's opening and the migration, so two threads that open the same folder
    // get the same instance. The mutex is not recursive: a migration must not call open, close or
    // setMigration.
    std::lock_guard<std::mutex> g(reg.lock);
    const QString folder = folderOf(root);
    if (auto it = reg.open.find(folder); it != reg.open.end()) {
        // A registered folder that has disappeared from disk is not handed out again. Its entry is
        // dropped and the core closes it, and the lines below start afresh; holders of the old
        // instance keep that object.
        if (QFileInfo::exists(folder)) return it->second;
        reg.open.erase(it);
        Nucleo::value(Op::bancoClose, [&](WireWriter& w) { w.str(folder); }, [](WireReader&) {});
    }
    std::shared_ptr<LocalDatabase> db(new LocalDatabase(folder));
    run(Op::bancoOpen, [&](WireWriter& w) { w.str(folder); }, [](WireReader& r) { r.u8(); });
    // The migration works on a database that is open but not yet registered. open does not write
    // the key itself, so a migration that leaves it unset runs again the next time the folder is
    // opened anew.
    if (!db->meta(QStringLiteral("migracao_json")) && reg.migration) reg.migration(root, *db);
    // Registered last, so an opening or migration that throws leaves no entry and the next call
    // starts over.
    reg.open.emplace(folder, db);
    return db;
}

// For callers that can go on without a database: a failure is logged and comes back as a null
// pointer, which they must check.
std::shared_ptr<LocalDatabase> LocalDatabase::openOrLog(const QString& root) {
    try {
        return open(root);
    } catch (const Failure& f) {
        Log::download().error(QStringLiteral("banco local não abriu em ") + root +
                              QStringLiteral(": ") + f.description());
    } catch (const std::exception& e) {
        Log::download().error(QStringLiteral("banco local não abriu em ") + root +
                              QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    return nullptr;
}

// Instances that callers still hold stay alive, but the registry forgets them; the next open makes
// a new one with empty caches and no known ids.
void LocalDatabase::close(const QString& root) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> g(reg.lock);
    const QString folder = folderOf(root);
    reg.open.erase(folder);
    Nucleo::value(Op::bancoClose, [&](WireWriter& w) { w.str(folder); }, [](WireReader&) {});
}

QString LocalDatabase::sha256(const QByteArray& bytes) {
    return run(
        Op::sha256, [&](WireWriter& w) { w.data(bytes); }, [](WireReader& r) { return r.str(); });
}

// Fractions of a second are dropped: 10:30:15.900 at -03:00 becomes 13:30:15Z. Two instants within
// one second therefore give the same text.
QString LocalDatabase::encodeDate(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<QDateTime> LocalDatabase::decodeDate(const QString& text) {
    // Whole seconds only, with "Z" or a numeric offset.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    // Qt's ISO reader accepts more forms, such as fractions or a missing zone, so the shape is
    // checked first. "2024-05-01T10:00:00-03:00" passes and gives 13:00 UTC.
    if (!form.match(text).hasMatch()) return std::nullopt;
    QDateTime d = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks digits, not the calendar: "2024-02-30T10:00:00Z" matches it and is
    // refused here.
    if (!d.isValid()) return std::nullopt;
    return d.toUTC();
}

// ---- operations ------------------------------------------------------------------------------

std::vector<std::pair<QString, QByteArray>> LocalDatabase::list(Collection c) {
    return run(
        Op::bancoList,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.str(rawValue(c));
        },
        [](WireReader& r) {
            return r.list([](WireReader& x) {
                QString id = x.str();
                QByteArray json = x.utf8();
                return std::pair<QString, QByteArray>(std::move(id), std::move(json));
            });
        });
}

std::optional<QByteArray> LocalDatabase::get(Collection c, const QString& id) {
    return run(
        Op::bancoGet,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.str(rawValue(c));
            w.str(id);
        },
        [](WireReader& r) -> std::optional<QByteArray> {
            auto s = r.optStr();
            // No row gives none, which stays distinct from a row with an empty text.
            if (!s) return std::nullopt;
            return s->toUtf8();
        });
}

namespace {

// One change as the core's queue reads write it.
LocalDatabase::Change readChange(WireReader& x) {
    LocalDatabase::Change c;
    c.collection = x.str();
    c.id = x.str();
    const std::int64_t seq = x.i64();  // u64 on the wire; numbers stay far below 2^63
    c.seq = seq;
    const std::int64_t created = x.i64();
    const auto deletedAt = x.optI64();
    const std::uint32_t m = x.u32();
    std::optional<std::int64_t> newest;
    for (std::uint32_t i = 0; i < m; ++i) {
        // The two texts are not used, but must be read to bring the reader to the time that
        // follows them.
        x.str();
        x.str();
        const std::int64_t t = x.i64();
        newest = newest ? std::max(*newest, t) : t;
    }
    // A deletion counts only if it is at least as late as the newest entry, or as the creation
    // when there are no entries. With entries at 200 and 300, a deletion at 300 gives true and one
    // at 250 gives false; without entries and created at 100, a deletion at 100 gives true.
    c.deleted = deletedAt && *deletedAt >= newest.value_or(created);
    return c;
}

}  // namespace

// Writes and announces in one step, so it must not be called with m_lock held: a listener may call
// back in and need that lock.
int LocalDatabase::write(std::uint32_t op, Collection c, const std::vector<Item>& items) {
    const int n = writeRows(op, c, items);
    announce(n);
    return n;
}

// Writes without announcing, so that save can do it under its lock; the caller must pass the count
// to announce. Gives the number the core reports.
int LocalDatabase::writeRows(std::uint32_t op, Collection c, const std::vector<Item>& items) {
    const int n = static_cast<int>(run(
        static_cast<Op>(op),
        [&](WireWriter& w) {
            w.str(m_folder);
            w.str(rawValue(c));
            // One time is sent for the whole batch, so its rows do not differ by when they were
            // packed.
            w.i64(now());
            w.u32(static_cast<std::uint32_t>(items.size()));
            for (const Item& it : items) {
                w.str(it.id);
                w.str(lossy(it.json));
                w.optF64(it.order);
            }
        },
        [](WireReader& r) { return r.u32(); }));
    // The core reports a count and not which rows changed, so every id sent is recorded: with
    // three items and a count of 1, all three are noted. A count of 0 records nothing.
    if (n > 0) {
        QStringList ids;
        ids.reserve(qsizetype(items.size()));
        for (const Item& it : items) ids.append(it.id);
        // Only a replace marks the whole collection, even when its item list is empty.
        noteWritten(c, ids, op == Nucleo::rawValue(Op::bancoReplace));
    }
    return n;
}

// A count of 0 stays silent, so a write that changed nothing wakes no listener. The instance's own
// signal goes first, then the shared one that names the instance.
void LocalDatabase::announce(int count) {
    if (count <= 0) return;
    emit didChange();
    emit LocalDatabaseCenter::instance().didChange(this);
}

int LocalDatabase::replace(Collection c, const std::vector<Item>& items) {
    return write(Nucleo::rawValue(Op::bancoReplace), c, items);
}

int LocalDatabase::put(Collection c, const std::vector<Item>& items) {
    return write(Nucleo::rawValue(Op::bancoPut), c, items);
}

// Both the announcement and the record of ids depend on the core's count; a removal that changes
// nothing leaves no trace in either.
int LocalDatabase::remove(Collection c, const QStringList& ids) {
    const int n = deleteRows(c, ids);
    announce(n);
    return n;
}

// Returns quietly when writing is possible and throws Failure when the core refuses.
void LocalDatabase::checkWritable() {
    // The core refuses a write on a read-only opening before it looks at the items, and a write
    // of no item changes nothing and appends nothing to the journal.
    writeRows(Nucleo::rawValue(Op::bancoPut), Collection::devices, {});
}

// The counterpart of writeRows for deletions: it records the ids but announces nothing, which is
// left to the caller.
int LocalDatabase::deleteRows(Collection c, const QStringList& ids) {
    const int n = static_cast<int>(run(
        Op::bancoDelete,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.str(rawValue(c));
            w.i64(now());
            w.strs(ids);
        },
        [](WireReader& r) { return r.u32(); }));
    if (n > 0) noteWritten(c, ids, false);
    return n;
}

// A failed read looks the same as a missing key. Use it only where both may be treated alike.
std::optional<QString> LocalDatabase::meta(const QString& key) {
    try {
        return run(
            Op::bancoMeta,
            [&](WireWriter& w) {
                w.str(m_folder);
                w.str(key);
            },
            [](WireReader& r) { return r.optStr(); });
    } catch (...) {
        return std::nullopt;
    }
}

// Unlike meta, a failure here is thrown. A value of none is sent on as absent, not as an empty
// text.
void LocalDatabase::setMeta(const QString& key, const std::optional<QString>& value) {
    run(
        Op::bancoSetMeta,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.str(key);
            w.optStr(value);
        },
        [](WireReader&) {});
}

std::vector<LocalDatabase::Change> LocalDatabase::pending(quint32 max) {
    return run(
        Op::bancoPending,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.u32(max);
        },
        [](WireReader& r) { return r.list(readChange); });
}

std::vector<LocalDatabase::Change> LocalDatabase::pending(Collection c, const QStringList& ids) {
    // With no ids there is nothing to ask, so the core is not called.
    if (ids.isEmpty()) return {};
    return run(
        Op::bancoPendingAmong,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.str(rawValue(c));
            w.strs(ids);
        },
        [](WireReader& r) { return r.list(readChange); });
}

// Hands over the record and leaves an empty one, under the lock, so a write at the same moment
// lands in one or the other and is not lost. The caller has the only copy of what it takes.
LocalDatabase::Written LocalDatabase::takeWritten() {
    std::lock_guard<std::mutex> g(m_writtenLock);
    return std::exchange(m_written, {});
}

// save comes here while holding m_lock, so the order is m_lock first, then m_writtenLock. Taking
// m_lock inside this section could deadlock.
void LocalDatabase::noteWritten(Collection c, const QStringList& ids, bool whole) {
    std::lock_guard<std::mutex> g(m_writtenLock);
    auto& set = m_written.ids[static_cast<int>(c)];
    for (const QString& id : ids) set.insert(id);
    if (whole) m_written.whole.insert(static_cast<int>(c));
}

// Takes the items as cloudOutbox gave them; collection, id and seq go back unchanged.
quint32 LocalDatabase::cloudConfirm(const std::vector<OutboxItem>& items) {
    return run(
        Op::bancoConfirm,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.u32(static_cast<std::uint32_t>(items.size()));
            for (const auto& it : items) {
                w.str(it.collection);
                w.str(it.id);
                w.i64(it.seq);
            }
        },
        [](WireReader& r) { return r.u32(); });
}

LocalDatabase::Summary LocalDatabase::summary() {
    return run(
        Op::bancoSummary, [&](WireWriter& w) { w.str(m_folder); },
        [](WireReader& r) {
            Summary s;
            const std::uint32_t n = r.u32();
            for (std::uint32_t i = 0; i < n; ++i) {
                // The name is read in its own statement because the order in which call arguments
                // are evaluated is not fixed; reading both inside insert could swap name and
                // count.
                QString name = r.str();
                s.collections.insert(name, r.u32());
            }
            s.pending = r.u32();
            return s;
        });
}

// The body and the list of its items come from the same call, so the caller can keep the items and
// pass them to cloudConfirm.
LocalDatabase::Outbox LocalDatabase::cloudOutbox(quint32 maxItems, quint32 maxBytes) {
    return run(
        Op::nuvemEnvio,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.u32(maxItems);
            w.u32(maxBytes);
        },
        [](WireReader& r) {
            Outbox o;
            o.body = r.str().toUtf8();
            o.items = r.list([](WireReader& x) {
                OutboxItem it;
                it.collection = x.str();
                it.id = x.str();
                it.seq = x.i64();
                return it;
            });
            return o;
        });
}

QByteArray LocalDatabase::cloudInboxRequest(quint32 limit) {
    return run(
        Op::nuvemRecebimento,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.u32(limit);
        },
        [](WireReader& r) { return r.str().toUtf8(); });
}

// Unlike write and remove, this neither announces a change nor records ids in m_written; the
// caller learns of changes from the returned count alone.
LocalDatabase::Applied LocalDatabase::cloudApply(const QByteArray& page) {
    return run(
        Op::nuvemAplicar,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.str(lossy(page));
        },
        [](WireReader& r) {
            Applied a;
            a.changed = r.u32();
            a.more = r.boolean();
            a.cursor = r.i64();
            return a;
        });
}

bool LocalDatabase::cloudAccount(const QString& account) {
    return run(
        Op::nuvemConta,
        [&](WireWriter& w) {
            w.str(m_folder);
            w.str(account);
        },
        [](WireReader& r) { return r.boolean(); });
}

// ---- caches ----------------------------------------------------------------------------------

std::optional<LocalDatabase::FileHash> LocalDatabase::hash(const QString& path, const QString& key,
                                                           const QDateTime& at) {
    // The path is not part of the cache key, so key must identify the file. The date counts in
    // whole seconds: a file changed twice within one second under the same key keeps its first
    // digest.
    const QString cacheKey = key + QLatin1Char('|') + encodeDate(at);
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (auto it = m_hashes.constFind(cacheKey); it != m_hashes.constEnd()) return *it;
    }
    // Hashing runs without the lock, so a large file does not hold up other threads. Two threads
    // may hash the same file at once; the later result then replaces the earlier.
    const std::optional<FileHash> h = hashFile(path);
    // A failure is not cached, so the next call tries the file again.
    if (!h) return std::nullopt;
    std::lock_guard<std::mutex> g(m_lock);
    m_hashes.insert(cacheKey, *h);
    return h;
}

std::optional<LocalDatabase::FileHash> LocalDatabase::hashFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    // readAll gives the bytes read so far when it fails midway; without this check a partial file
    // would get a digest.
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    FileHash h;
    try {
        h = FileHash{sha256(bytes), bytes.size()};
    } catch (const Failure& f) {
        // A file the core cannot hash (out of memory for its size) is left without a digest,
        // like a file that cannot be read.
        Log::download().error(QStringLiteral("sem resumo de ") + path + QStringLiteral(": ") +
                              f.description());
        return std::nullopt;
    }
    return h;
}

// The key must have the form hash() builds, key, "|" and the encoded date, or hash() will not find
// the entry.
void LocalDatabase::cacheHash(const QString& cacheKey, const FileHash& hash) {
    std::lock_guard<std::mutex> g(m_lock);
    m_hashes.insert(cacheKey, hash);
}

// Adds to the known ids without replacing them. Each id given here is deleted by the next save of
// that collection if its items no longer include it.
void LocalDatabase::addKnown(Collection c, const QStringList& ids) {
    std::lock_guard<std::mutex> g(m_lock);
    auto& set = m_known[static_cast<int>(c)];
    for (const QString& id : ids) set.insert(id);
}

// Makes the collection match the items, but only as far as this instance knows it. With a, b and c
// known and items a and d, it puts a and d, deletes b and c, and then knows a and d. A row it was
// never told of is left alone.
int LocalDatabase::save(Collection c, const std::vector<Item>& items) {
    QSet<QString> ids;
    for (const Item& it : items) ids.insert(it.id);
    int put = 0, deleted = 0;
    {
        // One lock over reading what this instance knew, writing and deleting: a save that runs
        // meanwhile (another thread's, or one a listener starts) can no longer have its rows
        // deleted by this one. The changes are announced once the lock is released, so that a
        // listener may call in again.
        std::lock_guard<std::mutex> g(m_lock);
        QStringList stale;
        for (const QString& id : m_known.value(static_cast<int>(c))) {
            if (!ids.contains(id)) stale.append(id);
        }
        // The put comes before the deletion: if it throws, nothing has been deleted and the known
        // ids are unchanged.
        put = writeRows(Nucleo::rawValue(Op::bancoPut), c, items);
        if (!stale.isEmpty()) {
            // A QSet has no fixed order; sorting sends the deletions in the same order for the
            // same ids.
            std::sort(stale.begin(), stale.end());
            deleted = deleteRows(c, stale);
        }
        // Updated only after both steps succeed. If the deletion throws, the stale ids stay known
        // and the next save tries them again.
        m_known[static_cast<int>(c)] = ids;
    }
    // Announced separately, so one save can wake listeners twice, once for the rows put and once
    // for those deleted.
    announce(put);
    announce(deleted);
    return put + deleted;
}

}  // namespace zavora
