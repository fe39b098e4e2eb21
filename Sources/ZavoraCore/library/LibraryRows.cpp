// Row forms of the library and the procedures that load and save them (see LibraryRows.h).
#include "library/LibraryRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "library/DatabaseEntry.h"
#include "library/LibraryJson.h"
#include "library/PrivateFiles.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace LibraryRows {

using namespace libjson;

namespace {

// The baseline form of a row: its JSON, and for ordered rows its position as well.
QByteArray signature(const QByteArray& json, std::optional<double> order) {
    return order ? json + '\0' + QByteArray::number(*order, 'g', 17) : json;
}

bool isOrdered(Collection c) { return c == Collection::maps || c == Collection::mathChannels; }

// Keys in the order of their Unicode scalar values after canonical composition. Each key is
// composed once; without surrogates the code units of the composed forms compare in that order.
QStringList sortedKeys(QStringList keys) {
    struct Key {
        QString composed;
        bool surrogates;
        qsizetype at;
    };
    std::vector<Key> order;
    order.reserve(size_t(keys.size()));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QString composed = keys[i].normalized(QString::NormalizationForm_C);
        const bool surrogates = std::any_of(composed.cbegin(), composed.cend(),
                                            [](QChar c) { return c.isSurrogate(); });
        order.push_back({std::move(composed), surrogates, i});
    }
    std::sort(order.begin(), order.end(), [&](const Key& a, const Key& b) {
        if (a.surrogates || b.surrogates) return Browse::compareScalars(keys[a.at], keys[b.at]) < 0;
        return a.composed < b.composed;
    });
    QStringList out;
    out.reserve(keys.size());
    for (const Key& k : order) out.append(keys[k.at]);
    return out;
}

// Logs once what the library keeps without reading it.
void logOnce(LibraryBank& bank, const QString& key, const QString& text) {
    if (bank.reportedUnreadable.contains(key)) return;
    bank.reportedUnreadable.insert(key);
    Log::download().error(text);
}

// The rows of a collection that did not read (id -> why) become its unreadable ones, each logged
// once with its id and the reason.
void noteUnreadable(LibraryBank& bank, Collection c, const QHash<QString, QString>& rows) {
    const QString name = LocalDatabase::rawValue(c);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        logOnce(bank, name + u'|' + it.key() + u'|' + it.value(),
                QStringLiteral("banco local: registro ilegível mantido como está (") + name + u'/' +
                    it.key() + QStringLiteral("): ") + it.value());
    bank.unreadable.insert(c, rows);
}

// Decodes every record of a collection; the rows that decode, as the bank holds them, become the
// collection's baseline (the record store writes a row in the library's own compact form, so a
// row saved unchanged compares equal; a row stored in another form is put once more, which the
// store takes as no change), and those that do not read (in any shape, or a record of another
// kind) its unreadable rows, which no save writes or deletes.
template <typename T>
QList<QPair<QString, T>> decodeAll(LibraryBank& bank, Collection c) {
    const auto records = bank.list(c);
    QList<QPair<QString, T>> out;
    out.reserve(qsizetype(records.size()));
    QHash<QString, QByteArray> seen;
    QHash<QString, QString> unreadable;
    QHash<QString, QStringList> foreign;
    for (const auto& [id, json] : records) {
        try {
            const QJsonObject stored = parseObject(json);
            T value = decodeRecord<T>(stored);
            const QJsonObject known = value.toJson();
            for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
                if (!known.contains(it.key())) foreign[id].append(it.key());
            // Ordered collections are listed by their stored order, which the library keeps
            // as 0, 1, 2, ...: the position read is the order the library would write.
            const std::optional<double> order =
                isOrdered(c) ? std::optional<double>(double(out.size())) : std::nullopt;
            seen.insert(id, signature(json, order));
            out.append({id, std::move(value)});
        } catch (const DecodeError& e) {
            unreadable.insert(id, e.what);
        } catch (const std::exception& e) {
            unreadable.insert(id, QString::fromUtf8(e.what()));
        }
    }
    bank.baseline.insert(c, seen);
    bank.foreignKeys.insert(c, foreign);
    noteUnreadable(bank, c, unreadable);
    return out;
}

QString extensionOf(const QString& name) {
    const int dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.mid(dot + 1).toLower() : QString();
}

QString hashKey(const QString& fileText, const QDateTime& at) {
    return fileText + u'|' + isoDate(at);
}

// The digest of a record's file as its stored row gives it, when the row names the same file
// stored at the same time: a file this computer has not hashed (not here, or its reading put off)
// keeps the digest the row was read with. A digest this computer neither read nor took is never
// written, not even as none.
std::optional<QString> readDigest(LibraryBank& bank, const QString& id, const QString& rel,
                                  const DownloadRecord& r) {
    const QByteArray stored = bank.baseline.value(Collection::sessions).value(id);
    if (stored.isEmpty()) return std::nullopt;
    try {
        const SessionRow row = SessionRow::fromJson(parseObject(stored));
        if (row.file == rel && row.downloadedAt == r.downloadedAt) return row.sha256;
    } catch (const DecodeError&) {
    }
    return std::nullopt;
}

QByteArray fileRowOf(const DownloadRecord& r, const QString& rel, const FileDigest& digest) {
    const QString name = QFileInfo(r.xrzPath).fileName();
    return compact(FileRow{name, digest.size, rel, extensionOf(name)}.toJson());
}

}  // namespace

// ---- Rows -----------------------------------------------------------------------------------

QJsonObject DeviceRow::toJson() const {
    QJsonObject o{{"info", info.toJson()}};
    if (lastSeen) o.insert("lastSeen", isoDate(*lastSeen));
    if (serialFolder) o.insert("serialFolder", *serialFolder);
    if (folder) o.insert("folder", *folder);
    return o;
}
DeviceRow DeviceRow::fromJson(const QJsonObject& o) {
    return DeviceRow{libjson::required(DeviceInfo::fromJson(object(o, "info")), "info"),
                     optDate(o, "lastSeen"), optBoolean(o, "serialFolder"), optStr(o, "folder")};
}

QJsonObject SessionRow::toJson() const {
    QJsonObject o{{"device", device},
                  {"session", session.toJson()},
                  {"file", file},
                  {"downloadedAt", isoDate(downloadedAt)}};
    if (xrkFile) o.insert("xrkFile", *xrkFile);
    if (lapTimesMs) o.insert("lapTimesMs", integers(*lapTimesMs));
    if (sha256) o.insert("sha256", *sha256);
    return o;
}
SessionRow SessionRow::fromJson(const QJsonObject& o) {
    SessionRow r;
    r.device = str(o, "device");
    r.session = libjson::required(DashSession::fromJson(object(o, "session")), "session");
    r.file = str(o, "file");
    r.xrkFile = optStr(o, "xrkFile");
    r.downloadedAt = date(o, "downloadedAt");
    r.lapTimesMs = optIntegers(o, "lapTimesMs");
    r.sha256 = optStr(o, "sha256");
    return r;
}

QJsonObject FileRow::toJson() const {
    return QJsonObject{{"name", name}, {"size", size}, {"path", path}, {"kind", kind}};
}
FileRow FileRow::fromJson(const QJsonObject& o) {
    return FileRow{str(o, "name"), integer(o, "size"), str(o, "path"), str(o, "kind")};
}

QJsonObject TrackSettingsRow::toJson() const {
    QJsonObject o;
    if (corners) {
        QJsonArray a;
        for (const CornerLabel& c : *corners) a.append(c.toJson());
        o.insert("corners", a);
    }
    if (offset) o.insert("offset", offset->toJson());
    if (rotation) {
        requireFinite(*rotation);
        o.insert("rotation", *rotation);
    }
    return o;
}
TrackSettingsRow TrackSettingsRow::fromJson(const QJsonObject& o) {
    TrackSettingsRow r;
    if (present(o, "corners")) {
        QList<CornerLabel> list;
        for (const QJsonValue& v : array(o, "corners"))
            list.append(CornerLabel::fromJson(toObject(v)));
        r.corners = list;
    }
    if (present(o, "offset")) r.offset = MapOffset::fromJson(object(o, "offset"));
    r.rotation = optNumber(o, "rotation");
    return r;
}

QJsonObject DismissedRow::toJson() const { return QJsonObject{{"field", field}, {"name", name}}; }
DismissedRow DismissedRow::fromJson(const QJsonObject& o) {
    return DismissedRow{str(o, "field"), str(o, "name")};
}

// ---- Paths ----------------------------------------------------------------------------------

QString relativeForm(const QString& root, const QString& path) {
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

QString absoluteForm(const QString& root, const QString& stored) {
    if (stored.startsWith(u'/')) return stored;
    return (root.endsWith(u'/') ? root : root + u'/') + stored;
}

// ---- Writing ----------------------------------------------------------------------------------

namespace {

// The JSON part of a baseline signature.
QByteArray jsonOf(const QByteArray& signature) {
    const qsizetype end = signature.indexOf('\0');
    return end < 0 ? signature : signature.left(end);
}

// What to put for a row this computer read as `read` and now holds as `item`: the fields it
// changed since its read, over the record as stored now. A field another computer changed
// meanwhile, or one this version does not know (its row as read held it, its own form does not),
// keeps the stored value: a save writes no value it did not read, nor takes one away. A record
// gone meanwhile is written whole, as this computer holds it.
BankItem changedFields(LibraryBank& bank, Collection c, const BankItem& item,
                       const QByteArray& read) {
    const QStringList foreign = bank.foreignKeys.value(c).value(item.id);
    const std::optional<QByteArray> stored = bank.get(c, item.id);
    if (!stored || (*stored == read && foreign.isEmpty())) return item;
    try {
        const QJsonObject before = parseObject(read);
        const QJsonObject after = parseObject(item.json);
        QJsonObject out = parseObject(*stored);
        for (auto it = after.constBegin(); it != after.constEnd(); ++it)
            if (before.value(it.key()) != it.value()) out.insert(it.key(), it.value());
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            if (!after.contains(it.key()) && !foreign.contains(it.key())) out.remove(it.key());
        return BankItem{item.id, compact(out), item.order};
    } catch (const DecodeError&) {
        return item;
    }
}

// One row of a save against the collection's baseline: whether the library keeps it (a row this
// version cannot read stays as the other version wrote it, and is logged once), its baseline
// form, and what to put for it (nothing when unchanged since read).
struct RowWrite {
    bool kept = false;
    QByteArray signature;
    std::optional<BankItem> put;
};
RowWrite rowWrite(LibraryBank& bank, Collection c, const BankItem& item,
                  const QHash<QString, QByteArray>& before,
                  const QHash<QString, QString>& unreadable) {
    if (unreadable.contains(item.id)) {
        logOnce(bank, QStringLiteral("put|") + LocalDatabase::rawValue(c) + u'|' + item.id,
                QStringLiteral("banco local: registro ilegível não regravado (") +
                    LocalDatabase::rawValue(c) + u'/' + item.id + u')');
        return {};
    }
    RowWrite out{true, signature(item.json, item.order), std::nullopt};
    const auto it = before.constFind(item.id);
    if (it == before.cend())
        out.put = item;
    else if (*it != out.signature)
        out.put = changedFields(bank, c, item, jsonOf(*it));
    return out;
}

}  // namespace

int writeCollection(LibraryBank& bank, Collection c, const QList<BankItem>& items) {
    const QHash<QString, QByteArray> before = bank.baseline.value(c);
    const QHash<QString, QString> unreadable = bank.unreadable.value(c);
    QList<BankItem> changed;
    QHash<QString, QByteArray> after;
    after.reserve(items.size());
    for (const BankItem& item : items) {
        RowWrite row = rowWrite(bank, c, item, before, unreadable);
        if (!row.kept) continue;
        after.insert(item.id, row.signature);
        if (row.put) changed.append(std::move(*row.put));
    }
    QStringList stale;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()) && !unreadable.contains(it.key())) stale.append(it.key());
    stale = sortedKeys(stale);

    int count = changed.isEmpty() ? 0 : bank.put(c, changed);
    QHash<QString, QByteArray> next = after;
    if (!stale.isEmpty()) {
        try {
            count += bank.remove(c, stale);
        } catch (...) {
            // The put stands; the stale ids stay known so that the next save deletes them.
            for (const QString& id : stale) next.insert(id, before.value(id));
            bank.baseline.insert(c, next);
            throw;
        }
    }
    bank.baseline.insert(c, next);
    return count;
}

// ---- Index ------------------------------------------------------------------------------------

namespace {

// The file rows that decode and their text, and those that do not (id -> why).
struct FileRows {
    QHash<QString, FileRow> rows;
    QHash<QString, QByteArray> json;
    QHash<QString, QString> unreadable;
};

// Notes which file row a session row uses now (none: no file row).
void useFile(LibraryBank& bank, const QString& id, const std::optional<QString>& sha) {
    const auto was = bank.fileOf.constFind(id);
    if (was != bank.fileOf.cend()) {
        if (sha && *was == *sha) return;
        auto users = bank.fileUsers.find(*was);
        if (users != bank.fileUsers.end()) {
            users->remove(id);
            if (users->isEmpty()) bank.fileUsers.erase(users);
        }
        bank.fileOf.erase(was);
    }
    if (!sha) return;
    bank.fileOf.insert(id, *sha);
    bank.fileUsers[*sha].insert(id);
}

FileRows readFileRows(LibraryBank& bank) {
    FileRows out;
    for (const auto& [id, json] : bank.list(Collection::files)) {
        try {
            out.rows.insert(id, FileRow::fromJson(parseObject(json)));
            out.json.insert(id, json);
        } catch (const DecodeError& e) {
            out.unreadable.insert(id, e.what);
        }
    }
    return out;
}

}  // namespace

DownloadIndex loadIndex(LibraryBank& bank, const SessionStorage& storage) {
    const QString root = storage.root();
    // The file rows are read on another thread while the session rows are read here, when the
    // database takes two readers at once.
    struct Read {
        FileRows rows;
        std::exception_ptr failure;
    };
    std::optional<QFuture<Read>> reading;
    if (const std::shared_ptr<LibraryBank> view = bank.concurrentView())
        reading = QtConcurrent::run([view] {
            Read out;
            try {
                out.rows = readFileRows(*view);
            } catch (...) {
                out.failure = std::current_exception();
            }
            return out;
        });
    DownloadIndex index;
    bank.indexRows.clear();
    bank.fileOf.clear();
    bank.fileUsers.clear();
    for (const auto& [id, row] : decodeAll<DeviceRow>(bank, Collection::devices))
        index.devices.insert(
            id, DeviceRecord{row.info, row.lastSeen, {}, row.serialFolder, row.folder});

    const QList<QPair<QString, SessionRow>> sessionRows =
        decodeAll<SessionRow>(bank, Collection::sessions);
    FileRows stored;
    if (reading) {
        Read read = reading->result();
        if (read.failure) std::rethrow_exception(read.failure);
        stored = std::move(read.rows);
    } else {
        stored = readFileRows(bank);
    }
    const QHash<QString, FileRow>& fileRows = stored.rows;
    const QHash<QString, QByteArray>& fileJson = stored.json;
    noteUnreadable(bank, Collection::files, stored.unreadable);

    QHash<QString, QByteArray> referenced;
    const auto relative = [](const std::optional<QString>& stored) {
        return !stored || !stored->startsWith(u'/');
    };
    const QHash<QString, QByteArray> sessionJson = bank.baseline.value(Collection::sessions);
    for (const auto& [id, row] : sessionRows) {
        const qsizetype hash = id.indexOf(u'#');
        if (hash < 0) continue;
        const QString own = id.mid(hash + 1);
        if (!index.devices.contains(row.device)) {
            DeviceInfo placeholder;
            placeholder.name = row.device;
            index.devices.insert(
                row.device,
                DeviceRecord{placeholder, std::nullopt, {}, std::nullopt, std::nullopt});
        }
        DownloadRecord rec{
            row.session, absoluteForm(root, row.file),
            row.xrkFile ? std::optional<QString>(absoluteForm(root, *row.xrkFile)) : std::nullopt,
            row.downloadedAt, row.lapTimesMs};
        index.devices[row.device].sessions.insert(own, rec);
        const auto file = row.sha256 ? fileRows.constFind(*row.sha256) : fileRows.cend();
        if (file != fileRows.cend()) {
            const FileDigest digest{*row.sha256, file->size};
            bank.seedHash(hashKey(row.file, row.downloadedAt), digest);
            referenced.insert(*row.sha256, fileJson.value(*row.sha256));
            useFile(bank, id, *row.sha256);
            // The rows a save would write for this record are the stored ones, when the record
            // sits under its own id and its paths are stored relative, inside the library (and
            // the file row, when it names this record's file).
            if (id.left(hash) == row.device && relative(row.file) && relative(row.xrkFile) &&
                storage.inside(rec.xrzPath)) {
                const QString name = row.file.mid(row.file.lastIndexOf(u'/') + 1);
                const bool same = file->path == row.file && file->name == name &&
                                  file->kind == extensionOf(name);
                bank.indexRows.insert(id, {rec, digest, sessionJson.value(id),
                                           same ? fileJson.value(*row.sha256) : QByteArray()});
            }
        }
    }
    // File rows that no session refers to stay unknown, so no save ever deletes them; those this
    // computer knew before stay known as they read now, and those gone meanwhile (deleted
    // elsewhere) are known gone, so that a save that needs one writes it again.
    QHash<QString, QByteArray> files;
    const QHash<QString, QByteArray> before = bank.baseline.value(Collection::files);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (const auto now = fileJson.constFind(it.key()); now != fileJson.cend())
            files.insert(it.key(), *now);
    for (auto it = referenced.cbegin(); it != referenced.cend(); ++it)
        files.insert(it.key(), it.value());
    bank.baseline.insert(Collection::files, files);
    index.version = 1;
    return index;
}

namespace {

// Files prepared beside their final names: their digest is read from the prepared copy, which the
// rename after the save puts in place unchanged.
QHash<QString, QString> readyFiles(const QList<PreparedSession>& staged) {
    QHash<QString, QString> ready;
    for (const PreparedSession& p : staged) ready.insert(QDir::cleanPath(p.stored.xrz), p.xrzReady);
    return ready;
}

// The rows of one session record: its session row, and the file row of its file when this
// computer knows the file's digest. Notes what the record's rows now are in the bank.
struct RecordRows {
    BankItem session;
    std::optional<BankItem> file;
};
RecordRows recordRows(LibraryBank& bank, const SessionStorage& storage, const QString& key,
                      const QString& id, const DownloadRecord& r,
                      const QHash<QString, QString>& ready, const QSet<QString>& later) {
    const QString root = storage.root();
    const QString rel = relativeForm(root, r.xrzPath);
    const auto known = bank.indexRows.find(id);
    if (known != bank.indexRows.end() && known->record == r &&
        (ready.isEmpty() || !ready.contains(QDir::cleanPath(r.xrzPath)))) {
        if (known->file.isEmpty()) known->file = fileRowOf(r, rel, known->digest);
        useFile(bank, id, known->digest.sha);
        return {{id, known->session, std::nullopt},
                BankItem{known->digest.sha, known->file, std::nullopt}};
    }
    // Only files inside the library root are ever read.
    std::optional<FileDigest> digest;
    const bool deferred = !later.isEmpty() && later.contains(hashKey(rel, r.downloadedAt));
    if (auto path = deferred ? std::nullopt : storage.resolve(r.xrzPath)) {
        const auto prepared = ready.constFind(*path);
        if (prepared == ready.cend()) {
            digest = bank.hash(*path, rel, r.downloadedAt);
        } else if (const auto copy = storage.resolve(*prepared)) {
            digest = bank.hash(*copy, rel, r.downloadedAt);
        }
    }
    SessionRow row{
        key,
        r.session,
        rel,
        r.xrkPath ? std::optional<QString>(relativeForm(root, *r.xrkPath)) : std::nullopt,
        r.downloadedAt,
        r.lapTimesMs,
        digest ? std::optional<QString>(digest->sha) : readDigest(bank, id, rel, r)};
    const QByteArray json = compact(row.toJson());
    if (!digest) {
        bank.indexRows.remove(id);
        // The file row of a digest kept as read stays as read: still used, never deleted.
        const QByteArray read =
            row.sha256 ? bank.baseline.value(Collection::files).value(*row.sha256) : QByteArray();
        useFile(bank, id, read.isEmpty() ? std::nullopt : row.sha256);
        if (read.isEmpty()) return {{id, json, std::nullopt}, std::nullopt};
        return {{id, json, std::nullopt}, BankItem{*row.sha256, read, std::nullopt}};
    }
    const QByteArray file = fileRowOf(r, rel, *digest);
    bank.indexRows.insert(id, {r, *digest, json, file});
    useFile(bank, id, digest->sha);
    return {{id, json, std::nullopt}, BankItem{digest->sha, file, std::nullopt}};
}

// Writes the given rows of one collection that differ from the baseline and deletes the `gone`
// ids the baseline holds, touching the baseline of those ids alone.
void writeRows(LibraryBank& bank, Collection c, const QList<BankItem>& items,
               const QStringList& gone) {
    const QHash<QString, QString> unreadable = bank.unreadable.value(c);
    QList<BankItem> changed;
    QList<QPair<QString, QByteArray>> written;
    {
        const QHash<QString, QByteArray>& before = bank.baseline[c];
        for (const BankItem& item : items) {
            RowWrite row = rowWrite(bank, c, item, before, unreadable);
            if (!row.put) continue;
            changed.append(std::move(*row.put));
            written.append({item.id, row.signature});
        }
    }
    QStringList stale;
    for (const QString& id : gone)
        if (bank.baseline[c].contains(id) && !unreadable.contains(id)) stale.append(id);
    if (!changed.isEmpty()) bank.put(c, changed);
    QHash<QString, QByteArray>& baseline = bank.baseline[c];
    for (const auto& [id, sig] : std::as_const(written)) baseline.insert(id, sig);
    if (stale.isEmpty()) return;
    bank.remove(c, sortedKeys(stale));
    for (const QString& id : std::as_const(stale)) baseline.remove(id);
}

}  // namespace

void save(const DownloadIndex& index, LibraryBank& bank, const SessionStorage& storage,
          const QList<PreparedSession>& staged, const QSet<QString>& later) {
    const QHash<QString, QString> ready = readyFiles(staged);
    bank.fileOf.clear();
    bank.fileUsers.clear();
    QList<BankItem> devices, sessions;
    QMap<QString, BankItem> files;
    for (const QString& key : sortedKeys(index.devices.keys())) {
        const DeviceRecord& d = *index.devices.constFind(key);
        devices.append({key,
                        compact(DeviceRow{d.info, d.lastSeen, d.serialFolder, d.folder}.toJson()),
                        std::nullopt});
        for (const QString& own : sortedKeys(d.sessions.keys())) {
            RecordRows rows = recordRows(bank, storage, key, key + u'#' + own,
                                         *d.sessions.constFind(own), ready, later);
            sessions.append(std::move(rows.session));
            if (rows.file) files.insert(rows.file->id, std::move(*rows.file));
        }
    }
    QList<BankItem> fileItems;
    for (const QString& sha : sortedKeys(files.keys())) fileItems.append(files[sha]);
    writeCollection(bank, Collection::files, fileItems);
    writeCollection(bank, Collection::devices, devices);
    writeCollection(bank, Collection::sessions, sessions);
}

void save(const DownloadIndex& index, LibraryBank& bank, const SessionStorage& storage,
          const IndexChanges& changes, const QList<PreparedSession>& staged,
          const QSet<QString>& later) {
    if (changes.whole) return save(index, bank, storage, staged, later);
    if (changes.isEmpty()) return;
    const QHash<QString, QString> ready = readyFiles(staged);
    QList<BankItem> devices, sessions;
    QStringList goneDevices, goneSessions;
    QMap<QString, BankItem> files;
    QSet<QString> left;  // file rows a changed record used before
    for (const QString& key :
         sortedKeys(QStringList(changes.devices.cbegin(), changes.devices.cend()))) {
        const auto d = index.devices.constFind(key);
        if (d == index.devices.cend()) {
            goneDevices.append(key);
            continue;
        }
        devices.append(
            {key, compact(DeviceRow{d->info, d->lastSeen, d->serialFolder, d->folder}.toJson()),
             std::nullopt});
    }
    for (const QString& id :
         sortedKeys(QStringList(changes.sessions.cbegin(), changes.sessions.cend()))) {
        const qsizetype hash = id.indexOf(u'#');
        if (hash < 0) continue;
        const QString key = id.left(hash);
        if (const auto was = bank.fileOf.constFind(id); was != bank.fileOf.cend())
            left.insert(*was);
        const auto d = index.devices.constFind(key);
        const auto r = d == index.devices.cend() ? QMap<QString, DownloadRecord>::const_iterator()
                                                 : d->sessions.constFind(id.mid(hash + 1));
        if (d == index.devices.cend() || r == d->sessions.cend()) {
            bank.indexRows.remove(id);
            useFile(bank, id, std::nullopt);
            goneSessions.append(id);
            continue;
        }
        RecordRows rows = recordRows(bank, storage, key, id, *r, ready, later);
        sessions.append(std::move(rows.session));
        if (rows.file) files.insert(rows.file->id, std::move(*rows.file));
    }
    // A file row that no record uses any more goes; one that another record still uses is that
    // record's, as a whole save would write it.
    QStringList goneFiles;
    for (const QString& sha : std::as_const(left)) {
        if (files.contains(sha)) continue;
        const QSet<QString> users = bank.fileUsers.value(sha);
        if (users.isEmpty()) {
            goneFiles.append(sha);
            continue;
        }
        const QString user = sortedKeys(QStringList(users.cbegin(), users.cend())).constLast();
        const auto known = bank.indexRows.constFind(user);
        if (known != bank.indexRows.cend() && !known->file.isEmpty())
            files.insert(sha, {sha, known->file, std::nullopt});
    }
    writeRows(bank, Collection::files, files.values(), goneFiles);
    writeRows(bank, Collection::devices, devices, goneDevices);
    writeRows(bank, Collection::sessions, sessions, goneSessions);
}

QList<MissingDigest> missingDigests(const DownloadIndex& index, LibraryBank& bank,
                                    const SessionStorage& storage) {
    // Records whose digest the last load or save knew are complete; of the others, those whose
    // stored row has none (a record never written is left to the save that writes it).
    const QString root = storage.root();
    const QHash<QString, QByteArray> rows = bank.baseline.value(Collection::sessions);
    QList<MissingDigest> out;
    for (auto device = index.devices.cbegin(); device != index.devices.cend(); ++device) {
        for (auto it = device->sessions.cbegin(); it != device->sessions.cend(); ++it) {
            const QString id = device.key() + u'#' + it.key();
            const auto known = bank.indexRows.constFind(id);
            if (known != bank.indexRows.cend() && known->record == *it) continue;
            const auto row = rows.constFind(id);
            if (row == rows.cend()) continue;
            try {
                if (present(parseObject(*row), "sha256")) continue;
            } catch (const DecodeError&) {
                continue;
            }
            out.append(
                {it->xrzPath, hashKey(relativeForm(root, it->xrzPath), it->downloadedAt), id});
        }
    }
    return out;
}

std::optional<FileDigest> digestOf(const MissingDigest& missing, const SessionStorage& storage) {
    const auto path = storage.resolve(missing.path);
    if (!path || !QFileInfo(*path).isFile()) return std::nullopt;
    return LocalDatabase::hashFile(*path);
}

int bury(LibraryBank& bank, Collection c, const QStringList& ids) {
    const QHash<QString, QByteArray> known = bank.baseline.value(c);
    const QHash<QString, QString> unreadable = bank.unreadable.value(c);
    QList<BankItem> items;
    QStringList buried;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (known.contains(id) || unreadable.contains(id) || seen.contains(id)) continue;
        seen.insert(id);
        items.append({id, QByteArrayLiteral("{}"), std::nullopt});
        buried.append(id);
    }
    if (buried.isEmpty()) return 0;
    // Written empty, then deleted: the deletion's stamp is later than every field the record
    // has anywhere this computer has heard of, and the record keeps no field of its own.
    bank.put(c, items);
    return bank.remove(c, sortedKeys(buried));
}

// ---- Library content ----------------------------------------------------------------------------

LibraryFile loadDatabase(LibraryBank& bank) {
    LibraryFile f;
    QMap<QString, QList<CornerLabel>> corners;
    QMap<QString, MapOffset> offsets;
    QMap<QString, double> rotations;
    for (const auto& [id, row] : decodeAll<TrackSettingsRow>(bank, Collection::trackSettings)) {
        corners.remove(id);
        offsets.remove(id);
        rotations.remove(id);
        if (row.corners) corners.insert(id, *row.corners);
        if (row.offset) offsets.insert(id, *row.offset);
        if (row.rotation) rotations.insert(id, *row.rotation);
    }
    QMap<QString, QStringList> dismissed;
    for (const auto& [id, row] : decodeAll<DismissedRow>(bank, Collection::dismissed))
        dismissed[row.field].append(row.name);
    for (const auto& [id, tags] : decodeAll<SessionTags>(bank, Collection::tags))
        f.tags.insert(id, tags);
    auto values = [](const auto& pairs) {
        QList<std::decay_t<decltype(pairs.front().second)>> out;
        for (const auto& p : pairs) out.append(p.second);
        return out;
    };
    f.drivers = values(decodeAll<DriverRecord>(bank, Collection::drivers));
    f.tracks = values(decodeAll<TrackRecord>(bank, Collection::tracks));
    f.championships = values(decodeAll<ChampionshipRecord>(bank, Collection::championships));
    f.maps = values(decodeAll<TrackMap>(bank, Collection::maps));
    f.mathChannels = values(decodeAll<MathChannel>(bank, Collection::mathChannels));
    f.dismissed = dismissed;
    f.corners = corners;
    f.offsets = offsets;
    f.rotations = rotations;
    f.version = 2;
    return f;
}

namespace {
template <typename T>
QList<BankItem> registryItems(const std::optional<QList<T>>& list) {
    QList<BankItem> items;
    if (list)
        for (const T& r : *list) items.append({uuidText(r.id), compact(r.toJson()), std::nullopt});
    return items;
}
}  // namespace

void save(const LibraryFile& f, LibraryBank& bank) {
    {
        QList<BankItem> items;
        for (const QString& key : sortedKeys(f.tags.keys()))
            items.append({key, compact(f.tags.constFind(key)->toJson()), std::nullopt});
        writeCollection(bank, Collection::tags, items);
    }
    writeCollection(bank, Collection::drivers, registryItems(f.drivers));
    writeCollection(bank, Collection::tracks, registryItems(f.tracks));
    writeCollection(bank, Collection::championships, registryItems(f.championships));
    {
        QList<BankItem> items;
        if (f.maps)
            for (qsizetype i = 0; i < f.maps->size(); ++i)
                items.append(
                    {uuidText(f.maps->at(i).id), compact(f.maps->at(i).toJson()), double(i)});
        writeCollection(bank, Collection::maps, items);
    }
    {
        // Channel names that differ only in letter case share one record id: the first channel
        // in the list keeps it, so a put never carries the same id twice.
        QList<BankItem> items;
        QSet<QString> ids;
        if (f.mathChannels)
            for (const MathChannel& c : *f.mathChannels) {
                const QString id = c.name.toLower();
                if (ids.contains(id)) {
                    Log::download().error(
                        QStringLiteral("canal matemático repetido não gravado: ") + c.name);
                    continue;
                }
                ids.insert(id);
                items.append({id, compact(c.toJson()), double(items.size())});
            }
        writeCollection(bank, Collection::mathChannels, items);
    }
    {
        QSet<QString> keys;
        if (f.corners)
            for (const QString& k : f.corners->keys()) keys.insert(k);
        if (f.offsets)
            for (const QString& k : f.offsets->keys()) keys.insert(k);
        if (f.rotations)
            for (const QString& k : f.rotations->keys()) keys.insert(k);
        QList<BankItem> items;
        for (const QString& k : sortedKeys(QStringList(keys.begin(), keys.end()))) {
            TrackSettingsRow row;
            if (f.corners && f.corners->contains(k)) row.corners = f.corners->value(k);
            if (f.offsets && f.offsets->contains(k)) row.offset = f.offsets->value(k);
            if (f.rotations && f.rotations->contains(k)) row.rotation = f.rotations->value(k);
            items.append({k, compact(row.toJson()), std::nullopt});
        }
        writeCollection(bank, Collection::trackSettings, items);
    }
    {
        QList<BankItem> items;
        if (f.dismissed)
            for (const QString& field : sortedKeys(f.dismissed->keys())) {
                QStringList names = f.dismissed->value(field);
                names.removeDuplicates();
                for (const QString& name : sortedKeys(names))
                    items.append({field + u':' + name, compact(DismissedRow{field, name}.toJson()),
                                  std::nullopt});
            }
        writeCollection(bank, Collection::dismissed, items);
    }
}

// ---- Migration --------------------------------------------------------------------------------

void migrate(const SessionStorage& storage, LibraryBank& bank) {
    static const char* legacy[] = {"index.json", "database.json", "dispositivos.json"};
    const QString root = QDir::cleanPath(storage.root());
    const QString backup = bank.folder() + QStringLiteral("/antes-do-banco");
    bool any = false;
    for (const char* name : legacy)
        any = any || QFileInfo::exists(root + u'/' + QLatin1String(name));
    if (any) {
        PrivateFiles::makePath(backup);
        for (const char* name : legacy) {
            const QString from = root + u'/' + QLatin1String(name);
            const QString to = backup + u'/' + QLatin1String(name);
            if (QFileInfo::exists(from) && !QFileInfo::exists(to) && QFile::copy(from, to))
                PrivateFiles::restrict(to);
        }
    }

    bool complete = true;
    DownloadIndex index;
    if (QFileInfo::exists(root + QStringLiteral("/index.json"))) {
        QFile f(root + QStringLiteral("/index.json"));
        try {
            if (!f.open(QIODevice::ReadOnly)) throw DecodeError{f.errorString()};
            index.devices = DownloadIndex::fromJson(parseObject(f.readAll())).devices;
        } catch (const DecodeError& e) {
            complete = false;
            Log::download().error(QStringLiteral("banco local: index.json ilegível na migração (") +
                                  e.what + u')');
        }
    }
    std::optional<LibraryFile> content;
    if (QFileInfo::exists(root + QStringLiteral("/database.json"))) {
        QFile f(root + QStringLiteral("/database.json"));
        try {
            if (!f.open(QIODevice::ReadOnly)) throw DecodeError{f.errorString()};
            content = LibraryFile::fromJson(parseObject(f.readAll()));
        } catch (const DecodeError& e) {
            complete = false;
            Log::download().error(
                QStringLiteral("banco local: database.json ilegível na migração (") + e.what +
                u')');
        }
    }

    // What the bank holds already stays as it is: only ids it lacks are put.
    QHash<Collection, QSet<QString>> held;
    for (int c = 0; c <= int(Collection::dismissed); ++c)
        for (const auto& record : bank.list(Collection(c)))
            held[Collection(c)].insert(record.first);
    auto putNew = [&](Collection c, const QList<BankItem>& items) {
        QList<BankItem> fresh;
        for (const BankItem& item : items)
            if (!held[c].contains(item.id)) fresh.append(item);
        if (!fresh.isEmpty()) bank.put(c, fresh);
    };
    // Build the rows with the ordinary save procedures against a scratch baseline, then put only
    // the ids the bank lacks.
    struct Capture : LibraryBank {
        LibraryBank& real;
        QHash<Collection, QList<BankItem>> written;
        explicit Capture(LibraryBank& r) : real(r) {}
        QString folder() const override { return real.folder(); }
        QList<QPair<QString, QByteArray>> list(Collection) override { return {}; }
        int put(Collection c, const QList<BankItem>& items) override {
            written[c] += items;
            return int(items.size());
        }
        int remove(Collection, const QStringList&) override { return 0; }
        std::optional<QString> meta(const QString& k) override { return real.meta(k); }
        void setMeta(const QString&, const std::optional<QString>&) override {}
        std::optional<FileDigest> hash(const QString& p, const QString& k,
                                       const QDateTime& at) override {
            return real.hash(p, k, at);
        }
        void seedHash(const QString& k, const FileDigest& d) override { real.seedHash(k, d); }
    } capture(bank);
    save(index, capture, storage);
    if (content) save(*content, capture);
    for (Collection c :
         {Collection::files, Collection::devices, Collection::sessions, Collection::tags,
          Collection::drivers, Collection::tracks, Collection::championships, Collection::maps,
          Collection::mathChannels, Collection::trackSettings, Collection::dismissed})
        putNew(c, capture.written.value(c));
    bank.baseline.clear();

    const int sessions = index.sessionCount();
    const int tags = content ? int(content->tags.size()) : 0;
    if (!complete) {
        Log::download().error(QStringLiteral(
            "banco local: migração dos JSON antigos incompleta; será tentada de novo"));
        return;
    }
    bank.setMeta(QStringLiteral("migracao_json"),
                 isoDate(QDateTime::currentDateTimeUtc()) + QStringLiteral(" sessões=") +
                     QString::number(sessions) + QStringLiteral(" etiquetas=") +
                     QString::number(tags));
    Log::download().info(
        QStringLiteral("banco local: migração dos JSON antigos (%1 sessões, %2 etiquetas)")
            .arg(sessions)
            .arg(tags));
}

void migrateIfNeeded(const SessionStorage& storage, LibraryBank& bank) {
    if (!bank.meta(QStringLiteral("migracao_json"))) migrate(storage, bank);
}

}  // namespace LibraryRows
}  // namespace zavora
