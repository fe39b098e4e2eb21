// The session library as the screens see it: one main-thread object holding the session tags,
// the registries, the dismissed names, the per-track settings, the track maps and the math
// channels, with the operations that list, group, edit and persist them. Each property has its
// own change signal, emitted only when its value really changes. Every changing operation saves
// once when it ends: into the record database when it opened and read, else into
// "database.json" in the library root; in a window that does not hold the library, nowhere. A
// database save writes only the rows that changed since they were last read or written, so
// remote changes merged meanwhile are never overwritten with stale rows.
#pragma once

#include <QCollator>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <type_traits>

#include "library/DatabaseEntry.h"
#include "library/LibraryBank.h"
#include "library/LibraryFile.h"
#include "library/RegistryRecord.h"
#include "library/SessionStorage.h"
#include "library/StoredFileCheck.h"

namespace zavora {

// One timed lap of an opened session file: what excluded-lap editing needs of it.
struct TimedLap {
    qint64 number = 0;
    double start = 0;
    double end = 0;
};

struct ChampionshipCategory {
    QString name;
    int sessions = 0;
    int drivers = 0;
    std::optional<qint64> bestLapMs;
    QString id() const { return name.toLower(); }
    bool operator==(const ChampionshipCategory&) const = default;
};

struct CategoryRow {
    std::optional<QString> old;
    QString now;
};

class SessionDatabase : public QObject {
    Q_OBJECT
public:
    using File = LibraryFile;

    // `bank` is the opened (and migrated) record database of the library, or null when it could
    // not be opened; a bank whose content does not read is dropped and "database.json" is used.
    SessionDatabase(SessionStorage storage, std::shared_ptr<LibraryBank> bank,
                    QObject* parent = nullptr);
    // The same with the bank's content read by `read` (LibraryRows::loadDatabase of the bank,
    // already done elsewhere, or what it threw).
    SessionDatabase(SessionStorage storage, std::shared_ptr<LibraryBank> bank,
                    const std::function<File()>& read, QObject* parent = nullptr);

    const SessionStorage& storage() const { return storage_; }
    LibraryBank* bank() const { return bank_.get(); }
    QString url() const;
    File file() const;
    void save();
    // Why the last save did not write (the text it logged); none after a save that wrote.
    const std::optional<QString>& lastSaveError() const { return lastSaveError_; }
    // Why this window may not write in its library now (another window holds it), in words for
    // the user; none when it may. While there is one, a save writes nothing (neither the record
    // database nor "database.json") and fails with it. Unset: saves always write.
    void setWriteRefusal(std::function<std::optional<QString>()> refusal) {
        writeRefusal_ = std::move(refusal);
    }
    // Whether edits may be written now: the library folder still exists (a save never recreates
    // it for an edit) and the record database is not an administrator's read-only copy of
    // another account.
    bool writable() const;
    void reloadFromBank();

    const QMap<QString, SessionTags>& tags() const { return tags_; }
    const QList<DriverRecord>& drivers() const { return drivers_; }
    const QList<TrackRecord>& tracks() const { return tracks_; }
    const QList<ChampionshipRecord>& championships() const { return championships_; }
    const QMap<QString, QSet<QString>>& dismissed() const { return dismissed_; }
    const QMap<QString, QList<CornerLabel>>& corners() const { return corners_; }
    const QList<TrackMap>& maps() const { return maps_; }
    const QMap<QString, MapOffset>& offsets() const { return offsets_; }
    const QMap<QString, double>& rotations() const { return rotations_; }
    const QList<MathChannel>& mathChannels() const { return mathChannels_; }

    // ---- Entries and browsing
    QList<DatabaseEntry> entries(const DownloadIndex& index,
                                 const QMap<QString, QString>& names) const;
    // Forgets the cached file checks of entries(); call after files were stored or removed.
    void invalidateFiles() {
        exists_.clear();
        files_.reset();
    }
    static QList<DatabaseEntry> search(const QList<DatabaseEntry>& e, const QString& text) {
        return Browse::search(e, text);
    }
    static QList<DatabaseEntry> sorted(const QList<DatabaseEntry>& e, DatabaseSort by) {
        return Browse::sorted(e, by);
    }
    static QList<DatabaseGroup> groups(const QList<DatabaseEntry>& e, DatabaseGrouping by,
                                       DatabaseSort sort) {
        return Browse::groups(e, by, sort);
    }
    static QStringList entrySuggestions(const QList<DatabaseEntry>& e, DatabaseField f) {
        return Browse::suggestions(e, f);
    }

    // ---- Registries
    template <typename R>
    R saveRecord(R record);  // throws RegistryError
    template <typename R>
    QList<R> items() const;
    template <typename R>
    void deleteRecord(const QUuid& id);
    int adopt(const QList<DatabaseEntry>& entries);
    // After a remote change (`before` and `after` it): removes the entries adoption made for a name
    // the sessions carried and carry no more (a tag that lost a conflict with another computer's),
    // and those that repeat another entry's name (two computers adopted one name before either
    // saw the other's: one of the name stays, the same on every computer), when the user has
    // added nothing to them; their names are not dismissed. Entries the user filled in stay, as do
    // those made for a name no session had. Saves when it removed any; returns how many.
    int dropAbandoned(const QList<DatabaseEntry>& before, const QList<DatabaseEntry>& after);
    template <typename R>
    static RegistryStats stats(const R& record, const QList<DatabaseEntry>& entries);
    static QString track(const ChampionshipRecord& c, const QList<DatabaseEntry>& entries);
    static int drivers(const ChampionshipRecord& c, const QList<DatabaseEntry>& entries);
    static QList<ChampionshipCategory> categories(const ChampionshipRecord& c,
                                                  const QList<DatabaseEntry>& entries);
    ChampionshipRecord saveChampionship(ChampionshipRecord record, const QList<CategoryRow>& rows,
                                        const QList<DatabaseEntry>& entries);
    std::pair<QStringList, QStringList> categorySuggestions(const QList<DatabaseEntry>& entries,
                                                            const QString& championship) const;
    QStringList suggestions(const QList<DatabaseEntry>& entries, DatabaseField field) const;
    void renameTag(DatabaseField field, const QString& from, const QString& to);

    // ---- Per-session edits
    void update(const QStringList& keys, const std::function<void(SessionTags&)>& change);
    void setExcludedLaps(const QString& key, const QSet<qint64>& excluded,
                         const QList<TimedLap>& timedLaps);
    void setDate(const QStringList& keys, const std::optional<QString>& date,
                 const std::optional<QString>& time);
    void setLapColor(const QString& key, qint64 lap, const std::optional<QString>& color);
    void setVideo(const QString& key, const std::optional<SessionVideo>& video);
    void saveNote(const QString& key, const LapNote& note);
    void removeNote(const QString& key, const QUuid& id);
    void remove(const QStringList& keys);

    // ---- Track settings
    static std::optional<qsizetype> nearest(const QList<CornerLabel>& labels, double lat,
                                            double lon);
    std::optional<QString> cornerName(const QString& track, double lat, double lon) const;
    void renameCorner(const QString& track, double lat, double lon, const QString& name);
    double mapRotation(const QString& track) const;
    void setMapRotation(const QString& track, double degrees);
    MapOffset mapOffset(const QString& track) const;
    void setMapOffset(const QString& track, MapOffset offset);

    // ---- Track maps
    QList<TrackMap> mapsFor(const QString& track) const;
    TrackMap saveMap(TrackMap map);
    void deleteMap(const QUuid& id);
    std::optional<TrackMap> duplicateMap(const QUuid& id);

    // ---- Channels
    void saveMathChannel(const MathChannel& channel, const std::optional<QString>& replacing);
    void removeMathChannels(const QSet<QString>& names);
    int importMathChannels(const QList<MathChannel>& channels);
    QSet<QString> hiddenChannels() const;
    void hideChannels(const QSet<QString>& ids);
    void restoreChannel(const QString& id);

signals:
    void tagsChanged();
    void driversChanged();
    void tracksChanged();
    void championshipsChanged();
    void dismissedChanged();
    void cornersChanged();
    void mapsChanged();
    void offsetsChanged();
    void rotationsChanged();
    void mathChannelsChanged();
    void persisted();  // once per save()

private:
    void apply(const File& f);
    template <typename R>
    QList<R>& listOf();
    template <typename R>
    const QList<R>& listOf() const;
    template <typename R>
    void setItems(const QList<R>& list);
    void setTags(const QMap<QString, SessionTags>& t);
    void setDismissed(const QMap<QString, QSet<QString>>& d);

    SessionStorage storage_;
    std::shared_ptr<LibraryBank> bank_;
    QMap<QString, SessionTags> tags_;
    QList<DriverRecord> drivers_;
    QList<TrackRecord> tracks_;
    QList<ChampionshipRecord> championships_;
    QMap<QString, QSet<QString>> dismissed_;
    QMap<QString, QList<CornerLabel>> corners_;
    QList<TrackMap> maps_;
    QMap<QString, MapOffset> offsets_;
    QMap<QString, double> rotations_;
    QList<MathChannel> mathChannels_;
    mutable QHash<QString, bool> exists_;  // stored path -> file inside the root exists
    // The folders listed to fill exists_, dropped with it.
    mutable std::optional<StoredFileCheck> files_;
    std::optional<QString> lastSaveError_;
    std::function<std::optional<QString>()> writeRefusal_;
};

// ---- Registry templates --------------------------------------------------------------------

bool equalIgnoringCase(const QString& a, const QString& b);

template <typename R>
QList<R>& SessionDatabase::listOf() {
    if constexpr (std::is_same_v<R, DriverRecord>)
        return drivers_;
    else if constexpr (std::is_same_v<R, TrackRecord>)
        return tracks_;
    else
        return championships_;
}
template <typename R>
const QList<R>& SessionDatabase::listOf() const {
    return const_cast<SessionDatabase*>(this)->listOf<R>();
}

template <typename R>
void SessionDatabase::setItems(const QList<R>& list) {
    if (listOf<R>() == list) return;
    listOf<R>() = list;
    if constexpr (std::is_same_v<R, DriverRecord>)
        emit driversChanged();
    else if constexpr (std::is_same_v<R, TrackRecord>)
        emit tracksChanged();
    else
        emit championshipsChanged();
}

template <typename R>
QList<R> SessionDatabase::items() const {
    QList<R> list = listOf<R>();
    QStringList names;
    for (const R& r : list) names.append(r.name);
    QCollator coll;
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(),
                     [&](const R& a, const R& b) { return coll.compare(a.name, b.name) < 0; });
    return list;
}

template <typename R>
R SessionDatabase::saveRecord(R record) {
    record.name = trimWhitespaceAndLines(record.name);
    if (record.name.isEmpty()) throw RegistryError{RegistryError::emptyName, QString()};
    QList<R> list = items<R>();
    for (const R& r : list)
        if (r.id != record.id && equalIgnoringCase(r.name, record.name))
            throw RegistryError{RegistryError::duplicateName, record.name};
    const QString key = fieldRaw(R::field);
    if (dismissed_.contains(key) && dismissed_[key].contains(record.name.toLower())) {
        auto d = dismissed_;
        d[key].remove(record.name.toLower());
        setDismissed(d);
    }
    auto it = std::find_if(list.begin(), list.end(), [&](const R& r) { return r.id == record.id; });
    if (it == list.end()) {
        list.append(record);
    } else {
        const QString old = it->name;
        renameTag(R::field, old, record.name);
        if (old != record.name) record.renamed(old);
        *it = record;
    }
    setItems(list);
    save();
    return record;
}

template <typename R>
void SessionDatabase::deleteRecord(const QUuid& id) {
    QList<R> list = items<R>();
    auto it = std::find_if(list.begin(), list.end(), [&](const R& r) { return r.id == id; });
    if (it != list.end()) {
        auto d = dismissed_;
        d[fieldRaw(R::field)].insert(it->name.toLower());
        setDismissed(d);
    }
    list.removeIf([&](const R& r) { return r.id == id; });
    setItems(list);
    save();
}

template <typename R>
RegistryStats SessionDatabase::stats(const R& record, const QList<DatabaseEntry>& entries) {
    RegistryStats s;
    std::optional<qint64> latestMs;
    const DatabaseEntry* latest = nullptr;
    for (const DatabaseEntry& e : entries) {
        if (!equalIgnoringCase(e.value(R::field), record.name)) continue;
        ++s.sessions;
        if (auto b = e.session.bestLapMs; b && *b > 0 && (!s.bestLapMs || *b < *s.bestLapMs))
            s.bestLapMs = *b;
        if (auto ms = Browse::startMs(e.session); ms && (!latestMs || *ms > *latestMs)) {
            latestMs = ms;
            latest = &e;
        }
    }
    if (latest) s.lastDate = latest->session.startDate();
    return s;
}

}  // namespace zavora
