// The registry page's view of the library (see RegistryData.h).
#include "ZavoraUI/database/registry/RegistryData.h"

#include <QMetaObject>
#include <array>
#include <memory>

#include "ZavoraUI/database/DatabaseBrowser.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"

namespace zavora {

namespace {

// Copies the library's typed list into the variant the pages hold, in the same order. `R` has to
// be one of the record types `RegistryItem` can hold, since each record is converted as it is
// appended.
template <typename R>
QList<RegistryItem> itemsOf(const SessionDatabase& db) {
    QList<RegistryItem> out;
    const QList<R> list = db.items<R>();
    out.reserve(list.size());
    for (const R& r : list) out.append(r);
    return out;
}

// The records of a kind as a page lists them: in the library's order, each with its folded
// search text.
struct RecordRead {
    // The two lists run in parallel: `folded.at(i)` is the search text of `all.at(i)`.
    // `RegistryData::shown` tests one and returns indices into the other, so they are filled and
    // replaced together.
    QList<RegistryItem> all;
    QStringList folded;
};

// The stored sessions as the registry pages read them, with each kind's statistics index, and
// each kind's records: one read per library change, shared by every page (and by a page made
// anew). The sessions are dropped when the library tells of a change to its sessions, tags or
// records (the sessions carry the registered names); a kind's records only when they change.
// Every page of a kind searches by the kind's own spec, so the folded texts are made by it. A
// child of the store, so it goes with it.
class SharedRead : public QObject {
public:
    explicit SharedRead(DownloadsStore& store) : QObject(&store), m_store(store) {
        // The name is what `of` looks for, so without it every call would make another reader.
        setObjectName(name);
        SessionDatabase& db = store.database();
        // Dropping only lets go of this object's pointers. A page that took them earlier keeps its
        // old lists alive until it reloads.
        auto drop = [this] {
            m_entries.reset();
            for (auto& index : m_indexes) index.reset();
        };
        // `kind` is captured by value because the slot runs long after this call has returned.
        auto dropWith = [this, drop](RegistryKind kind) {
            return [this, drop, kind] {
                drop();
                m_records[std::size_t(kind)].reset();
            };
        };
        connect(&store, &DownloadsStore::indexRevisionChanged, this, drop);
        connect(&db, &SessionDatabase::tagsChanged, this, drop);
        connect(&db, &SessionDatabase::driversChanged, this, dropWith(RegistryKind::drivers));
        connect(&db, &SessionDatabase::tracksChanged, this, dropWith(RegistryKind::tracks));
        connect(&db, &SessionDatabase::championshipsChanged, this,
                dropWith(RegistryKind::championships));
    }

    static SharedRead& of(DownloadsStore& store) {
        // The class has no Q_OBJECT, so it is searched for as a plain QObject by name. The cast
        // holds only while no other direct child of the store takes that name.
        if (auto* found = store.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
            return *static_cast<SharedRead*>(found);
        return *new SharedRead(store);
    }

    std::shared_ptr<const QList<DatabaseEntry>> entries() {
        if (!m_entries)
            m_entries = std::make_shared<const QList<DatabaseEntry>>(m_store.databaseEntries());
        return m_entries;
    }

    std::shared_ptr<const RegistryIndex> index(RegistryKind kind) {
        auto& index = m_indexes[std::size_t(kind)];
        // Built from `entries()`, so the statistics cover the same sessions the pages list; `drop`
        // clears both together.
        if (!index) index = std::make_shared<const RegistryIndex>(*entries(), kind);
        return index;
    }

    std::shared_ptr<const RecordRead> records(RegistryKind kind) {
        auto& records = m_records[std::size_t(kind)];
        if (!records) {
            auto read = std::make_shared<RecordRead>();
            const SessionDatabase& db = m_store.database();
            switch (kind) {
                case RegistryKind::drivers:
                    read->all = itemsOf<DriverRecord>(db);
                    break;
                case RegistryKind::tracks:
                    read->all = itemsOf<TrackRecord>(db);
                    break;
                case RegistryKind::championships:
                    read->all = itemsOf<ChampionshipRecord>(db);
                    break;
            }
            const RegistrySpec spec = RegistrySpec::of(kind);
            read->folded.reserve(read->all.size());
            for (const RegistryItem& item : std::as_const(read->all))
                read->folded.append(DatabaseBrowser::fold(RegistryRules::searchText(spec, item)));
            // The list is filled while still mutable and handed out only as const, since several
            // pages share it.
            records = std::move(read);
        }
        return records;
    }

private:
    static constexpr const char* name = "leituraDosCadastros";
    DownloadsStore& m_store;
    std::shared_ptr<const QList<DatabaseEntry>> m_entries;
    // Both arrays are indexed by the kind's enum value, so those values must stay within 0 to 2;
    // another kind needs larger arrays.
    std::array<std::shared_ptr<const RegistryIndex>, 3> m_indexes;
    std::array<std::shared_ptr<const RecordRead>, 3> m_records;
};

}  // namespace

RegistryData::RegistryData(DownloadsStore& store, RegistrySpec spec, QObject* parent)
    : QObject(parent), m_store(store), m_spec(std::move(spec)) {
    SessionDatabase& db = store.database();
    connect(&store, &DownloadsStore::indexRevisionChanged, this, [this] { schedule(true); });
    connect(&db, &SessionDatabase::tagsChanged, this, [this] { schedule(true); });
    auto records = [this] { schedule(false); };
    switch (m_spec.kind) {
        case RegistryKind::drivers:
            connect(&db, &SessionDatabase::driversChanged, this, records);
            break;
        case RegistryKind::tracks:
            connect(&db, &SessionDatabase::tracksChanged, this, records);
            break;
        case RegistryKind::championships:
            connect(&db, &SessionDatabase::championshipsChanged, this, records);
            break;
    }
    connect(&db, &SessionDatabase::mapsChanged, this, &RegistryData::mapsChanged);
    // Both dirty flags start true, so this first reload fills the lists even though the page is
    // not active yet.
    reload();
}

SessionDatabase& RegistryData::database() const { return m_store.database(); }

std::optional<RegistryItem> RegistryData::find(const QUuid& id) const {
    for (const RegistryItem& item : m_all)
        if (RegistryItems::id(item) == id) return item;
    return std::nullopt;
}

// A search without words passes every record. The indices hold only until the next `changed()`,
// when `m_all` may have been replaced.
QList<int> RegistryData::shown(const QString& search) const {
    const QStringList words = DatabaseBrowser::words(search);
    QList<int> out;
    out.reserve(m_all.size());
    for (int i = 0; i < m_all.size(); ++i)
        if (words.isEmpty() || DatabaseBrowser::matches(m_folded.at(i), words)) out.append(i);
    return out;
}

RegistryRules::CardFacts RegistryData::facts(const RegistryItem& item) const {
    RegistryRules::CardFacts f;
    f.stats = m_index->stats(item);
    if (const auto* c = std::get_if<ChampionshipRecord>(&item)) {
        f.trackName = m_index->track(*c);
        f.drivers = m_index->drivers(*c);
        f.categories = m_index->categories(*c);
    } else {
        f.trackName = RegistryItems::name(item);
    }
    // An empty track name is not looked up, so the map count then stays as `CardFacts` starts it.
    if (!f.trackName.isEmpty()) f.maps = int(database().mapsFor(f.trackName).size());
    return f;
}

void RegistryData::setActive(bool active) {
    m_active = active;
    // Reloads directly instead of posting. If a posted reload is still waiting, it later finds
    // both flags clear and emits nothing.
    if (active && (m_recordsDirty || m_entriesDirty)) reload();
}

// The flag is set before the early return, so a change that comes while the page is off screen is
// remembered for `setActive`. When 40 signals arrive in one turn, the first posts a reload and the
// other 39 stop at `m_posted`: one read instead of 40.
void RegistryData::schedule(bool entries) {
    (entries ? m_entriesDirty : m_recordsDirty) = true;
    if (!m_active || m_posted) return;
    m_posted = true;
    // Being queued also settles the order with `SharedRead`, which listens to the same signals and
    // may be connected after this page: its old read is dropped before the reload asks for a new
    // one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before reloading, so that a change told of during the reload can post
            // another. If the page has left the screen meanwhile, the dirty flags stay set.
            m_posted = false;
            if (m_active) reload();
        },
        Qt::QueuedConnection);
}

void RegistryData::reload() {
    // Taken before the loads, because each of them clears its own flag and `changed()` would
    // otherwise not be emitted.
    const bool any = m_recordsDirty || m_entriesDirty;
    if (m_recordsDirty) loadRecords();
    if (m_entriesDirty) loadEntries();
    if (any) emit changed();
}

void RegistryData::loadRecords() {
    m_recordsDirty = false;
    const auto read = SharedRead::of(m_store).records(m_spec.kind);
    m_all = read->all;
    m_folded = read->folded;
}

void RegistryData::loadEntries() {
    m_entriesDirty = false;
    SharedRead& read = SharedRead::of(m_store);
    // Entries and index are replaced together, so that the figures belong to the sessions listed.
    m_entries = read.entries();
    m_index = read.index(m_spec.kind);
}

RegistryItem RegistryData::save(const RegistryItem& item) {
    // The visit picks the `saveRecord` for the type held and wraps the stored record in the
    // variant again.
    return std::visit([this](const auto& r) -> RegistryItem { return database().saveRecord(r); },
                      item);
}

ChampionshipRecord RegistryData::saveChampionship(const ChampionshipRecord& record,
                                                  const QList<RegistryRules::CategoryRow>& rows) {
    // The sessions as they are now, not as last taken in.
    return database().saveChampionship(record, RegistryRules::savePairs(rows),
                                       m_store.databaseEntries());
}

void RegistryData::remove(const QUuid& id) {
    // An id does not tell its record type, so the page's kind chooses the template.
    switch (m_spec.kind) {
        case RegistryKind::drivers:
            database().deleteRecord<DriverRecord>(id);
            break;
        case RegistryKind::tracks:
            database().deleteRecord<TrackRecord>(id);
            break;
        case RegistryKind::championships:
            database().deleteRecord<ChampionshipRecord>(id);
            break;
    }
}

int RegistryData::adopt() {
    // Takes in waiting changes first, on screen or not, so that adoption works from current
    // sessions. This can emit `changed()` before the adoption starts.
    if (m_entriesDirty) reload();
    return database().adopt(*m_entries);
}

}  // namespace zavora
