// The library as rows of the record database. The download index becomes device, session and
// file rows ("dispositivos", "sessoes", "arquivos"); the library content becomes tag, registry,
// map, math-channel, track-settings and dismissed-name rows. Rows are compact JSON with sorted
// keys and whole-second ISO-8601 dates; a stored row that does not decode is skipped and never
// deleted. Saves compare each row with the bank's baseline and write only what changed, deleting
// only rows the library had read or written and no longer holds. Stored paths are relative to the
// library root; a stored path that leaves the root is kept as text but never read or hashed.
#pragma once

#include <QJsonObject>

#include "library/DownloadIndex.h"
#include "library/LibraryBank.h"
#include "library/LibraryFile.h"
#include "library/SessionStorage.h"

namespace zavora::LibraryRows {

struct DeviceRow {
    DeviceInfo info;
    std::optional<QDateTime> lastSeen;
    std::optional<bool> serialFolder;
    std::optional<QString> folder;
    QJsonObject toJson() const;
    static DeviceRow fromJson(const QJsonObject& o);
};

struct SessionRow {
    QString device;
    DashSession session;
    QString file;
    std::optional<QString> xrkFile;
    QDateTime downloadedAt;
    std::optional<QList<qint64>> lapTimesMs;
    std::optional<QString> sha256;
    QJsonObject toJson() const;
    static SessionRow fromJson(const QJsonObject& o);
};

struct FileRow {
    QString name;
    qint64 size = 0;
    QString path;
    QString kind;
    QJsonObject toJson() const;
    static FileRow fromJson(const QJsonObject& o);
};

struct TrackSettingsRow {
    std::optional<QList<CornerLabel>> corners;
    std::optional<MapOffset> offset;
    std::optional<double> rotation;
    QJsonObject toJson() const;
    static TrackSettingsRow fromJson(const QJsonObject& o);
};

struct DismissedRow {
    QString field;
    QString name;
    QJsonObject toJson() const;
    static DismissedRow fromJson(const QJsonObject& o);
};

QString relativeForm(const QString& root, const QString& path);
QString absoluteForm(const QString& root, const QString& stored);

// Writes the rows of one collection that differ from the baseline, then deletes the baseline
// rows no longer present (ascending id order), then makes the rows the new baseline. Returns the
// number of records the bank changed.
int writeCollection(LibraryBank& bank, Collection c, const QList<BankItem>& items);

// Deletes records that the bank's baseline does not hold (ones this computer never read, or
// read as deleted), stamping the deletion now: a record another computer created or edited
// earlier and has not sent yet is deleted once the two meet. Unreadable rows are left alone; rows
// of the baseline are for the ordinary save to delete. Returns the number of records deleted.
int bury(LibraryBank& bank, Collection c, const QStringList& ids);

DownloadIndex loadIndex(LibraryBank& bank, const SessionStorage& storage);
// Session rows carry the SHA-256 of their file, with a file row for it. `staged` names files
// prepared beside their final names and not yet renamed into place: their digest is taken from
// the prepared file, so the one save before the rename already gives a complete row. A record
// unchanged since the last load or save costs no file system call and no encoding. `later` holds
// the hash keys of files whose digest is being read elsewhere (missingDigests): their rows are
// written as they are, without reading the file now.
void save(const DownloadIndex& index, LibraryBank& bank, const SessionStorage& storage,
          const QList<PreparedSession>& staged = {}, const QSet<QString>& later = {});

// What a store changed in its index since its last save: devices by key and session records by
// row id ("device#session"), each one added, changed or removed. `whole` when it cannot say.
struct IndexChanges {
    QSet<QString> devices;
    QSet<QString> sessions;
    bool whole = false;
    void device(const QString& key) { devices.insert(key); }
    void session(const QString& device, const QString& own) {
        sessions.insert(device + u'#' + own);
    }
    bool isEmpty() const { return !whole && devices.isEmpty() && sessions.isEmpty(); }
    void clear() { *this = {}; }
};
// The same save for the rows named in `changes` alone: the rest of the index is neither walked
// nor compared, so its cost follows the rows changed, whatever the size of the library. With
// `whole`, the save above.
void save(const DownloadIndex& index, LibraryBank& bank, const SessionStorage& storage,
          const IndexChanges& changes, const QList<PreparedSession>& staged = {},
          const QSet<QString>& later = {});

// A recorded session whose row was stored without a digest (a store cut short, a row made by an
// older version): its recorded file, and the key under which the file's digest goes into
// the bank's hash cache (LibraryBank::seedHash), after which a save gives the row its digest and
// file row. Looks at no file: `digestOf` reads one, on any thread.
struct MissingDigest {
    QString path;
    QString cacheKey;
    QString id;  // the session row's
};
QList<MissingDigest> missingDigests(const DownloadIndex& index, LibraryBank& bank,
                                    const SessionStorage& storage);
// The digest of a recorded file inside the library; none when it is outside, missing or unreadable.
std::optional<FileDigest> digestOf(const MissingDigest& missing, const SessionStorage& storage);
LibraryFile loadDatabase(LibraryBank& bank);
void save(const LibraryFile& file, LibraryBank& bank);

// One-time import of "index.json" and "database.json" into an opened bank; copies the legacy
// files into "banco/antes-do-banco" first. The bank is marked with "migracao_json" only when every
// legacy file found was read; otherwise what could be read is imported and the next open tries
// again, adding only rows the bank does not hold yet.
void migrate(const SessionStorage& storage, LibraryBank& bank);
// Runs the migration when the bank has no "migracao_json" mark.
void migrateIfNeeded(const SessionStorage& storage, LibraryBank& bank);

}  // namespace zavora::LibraryRows
