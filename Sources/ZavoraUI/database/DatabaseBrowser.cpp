// The tab's list of stored sessions (see DatabaseBrowser.h).
#include "ZavoraUI/database/DatabaseBrowser.h"

#include <QMetaObject>

#include "ZavoraUI/database/DatabaseTabState.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

// Wires two paths of different cost. Store, tag, driver, track and championship changes go through
// scheduleReload, which merges them into one queued reload of the list, its folded texts and its
// groups. A search change goes straight to refilter, which only re-marks the sessions that pass.
// Both end in entriesChanged, after which entries and groups work out their results on request
// from those marks.
DatabaseBrowser::DatabaseBrowser(DownloadsStore& store, DatabaseTabState& state, QObject* parent)
    : QObject(parent), m_store(store), m_state(state) {
    SessionDatabase& db = store.database();
    connect(&store, &DownloadsStore::indexRevisionChanged, this, &DatabaseBrowser::scheduleReload);
    connect(&store, &DownloadsStore::knownChanged, this, &DatabaseBrowser::scheduleReload);
    connect(&db, &SessionDatabase::tagsChanged, this, &DatabaseBrowser::scheduleReload);
    connect(&db, &SessionDatabase::driversChanged, this, &DatabaseBrowser::scheduleReload);
    connect(&db, &SessionDatabase::tracksChanged, this, &DatabaseBrowser::scheduleReload);
    connect(&db, &SessionDatabase::championshipsChanged, this, &DatabaseBrowser::scheduleReload);
    connect(&state, &DatabaseTabState::searchChanged, this, &DatabaseBrowser::refilter);
    // Called directly, so the list is already filled when the constructor returns.
    reload();
}

void DatabaseBrowser::scheduleReload() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct reload() in the meantime clears the flag, and this queued call then does
            // nothing.
            if (m_pending) reload();
        },
        Qt::QueuedConnection);
}

// m_all, m_folded and m_matched are parallel lists sharing one index, so they must be rebuilt
// together.
void DatabaseBrowser::reload() {
    m_pending = false;
    m_all = m_store.databaseEntries();
    m_folded.clear();
    m_folded.reserve(m_all.size());
    QHash<QString, QString> memo;
    for (const DatabaseEntry& e : m_all) m_folded.append(foldedSearchText(e, memo));
    // Cached groups hold copies of the old entries and indices into the old list, so they must go
    // before refilter emits and listeners ask for groups again.
    m_grouped.clear();
    m_matched.fill(true, m_all.size());
    m_everything = true;
    // This emits entriesChanged, so listeners hear that signal before libraryChanged.
    refilter();
    emit libraryChanged();
}

QString DatabaseBrowser::fold(const QString& text) {
    // A single character outside ASCII sends the whole text to the full fold.
    for (QChar c : text)
        if (c.unicode() >= 0x80) return Browse::fold(text);
    return text.toLower();
}

QString DatabaseBrowser::foldedSearchText(const DatabaseEntry& e, QHash<QString, QString>& memo) {
    // The parts of DatabaseEntry::searchText, in its order.
    const QString parts[] = {e.session.fileName,
                             e.session.date,
                             e.deviceName,
                             e.tags.notes.value_or(QString()),
                             e.value(DatabaseField::driver),
                             e.tags.championship.value_or(QString()),
                             e.value(DatabaseField::track),
                             e.tags.kart.value_or(QString())};
    QString out;
    bool first = true;
    for (const QString& part : parts) {
        // The space goes in even beside an empty part. Search words contain no spaces, so none can
        // match across two parts: "ana" followed by "12" is not found by "ana12".
        if (!first) out += u' ';
        first = false;
        auto it = memo.constFind(part);
        if (it == memo.cend()) it = memo.insert(part, fold(part));
        out += *it;
    }
    return out;
}

QStringList DatabaseBrowser::words(const QString& search) {
    QStringList out;
    // Words get the same folding as the session texts; otherwise a capital or an accent typed in
    // the search would never match.
    for (const QString& w : search.split(u' ', Qt::SkipEmptyParts)) out.append(fold(w));
    return out;
}

// Every word must occur, in any order and anywhere in the text, even inside a longer word. An
// empty word list matches everything.
bool DatabaseBrowser::matches(const QString& folded, const QStringList& words) {
    for (const QString& w : words)
        if (!folded.contains(w)) return false;
    return true;
}

void DatabaseBrowser::refilter() {
    const QStringList w = words(m_state.search());
    m_everything = w.isEmpty();
    m_matched.resize(m_all.size());
    if (m_everything) {
        m_matched.fill(true);
        m_count = m_all.size();
    } else {
        m_count = 0;
        for (qsizetype i = 0; i < m_all.size(); ++i) {
            m_matched[i] = matches(m_folded[i], w);
            if (m_matched[i]) ++m_count;
        }
    }
    // The cached listing is dropped before the signal, so a listener that calls entries() gets the
    // new result. A reference obtained from entries() earlier sees its contents change here.
    m_entries.clear();
    m_entriesListed = false;
    emit entriesChanged();
}

const QList<DatabaseEntry>& DatabaseBrowser::entries() const {
    if (m_entriesListed) return m_entries;
    m_entriesListed = true;
    if (m_everything) {
        m_entries = m_all;
    } else {
        m_entries.reserve(m_count);
        for (qsizetype i = 0; i < m_all.size(); ++i)
            if (m_matched[i]) m_entries.append(m_all[i]);
    }
    return m_entries;
}

DatabaseBrowser::Grouped& DatabaseBrowser::grouped(DatabaseGrouping grouping,
                                                   DatabaseSort sort) const {
    // Keys stay distinct only while DatabaseSort has just the values 0 and 1: grouping 3 with sort
    // 1 gives 7, and grouping 4 starts at 8.
    const int key = int(grouping) * 2 + int(sort);
    auto it = m_grouped.find(key);
    if (it == m_grouped.end())
        it = m_grouped.insert(key, Grouped{Browse::groups(m_all, grouping, sort), {}});
    return *it;
}

namespace {
// The library key of a session (DatabaseEntry::id) without joining its texts.
size_t keyHash(const DatabaseEntry& e) {
    const DashSession& s = e.record.session;
    // Must hash the same fields that sameKey compares, or equal sessions could get different
    // hashes and not be found.
    return qHashMulti(0, e.deviceID, s.fileName, s.date, s.time, s.size);
}
bool sameKey(const DatabaseEntry& a, const DatabaseEntry& b) {
    const DashSession& x = a.record.session;
    const DashSession& y = b.record.session;
    return a.deviceID == b.deviceID && x.fileName == y.fileName && x.date == y.date &&
           x.time == y.time && x.size == y.size;
}
}  // namespace

// Groups hold copies of entries, so this maps each copy back to its index in m_all, where its
// match mark lives. Hashing the library once avoids scanning it for every grouped session.
void DatabaseBrowser::findMembers(Grouped& g) const {
    QMultiHash<size_t, int> at;
    at.reserve(m_all.size());
    for (int i = 0; i < m_all.size(); ++i) at.insert(keyHash(m_all[i]), i);
    g.members.clear();
    for (const DatabaseGroup& group : g.groups) {
        QVector<int> members;
        members.reserve(group.entries.size());
        for (const DatabaseEntry& e : group.entries) {
            int found = -1;
            // Different sessions can share a hash, so sameKey confirms each candidate.
            for (auto it = at.constFind(keyHash(e)); it != at.cend() && it.key() == keyHash(e);
                 ++it)
                if (sameKey(m_all[*it], e)) found = *it;
            // An entry not found is stored as -1 rather than skipped, so that members[i] keeps
            // describing group.entries[i].
            members.append(found);
        }
        g.members.append(members);
    }
}

QList<DatabaseGroup> DatabaseBrowser::groups(DatabaseGrouping grouping, DatabaseSort sort) const {
    Grouped& all = grouped(grouping, sort);
    if (m_everything) return all.groups;
    // The sizes differ until the first search with this grouping and order, so the index work is
    // done once and later keystrokes reuse it.
    if (all.members.size() != all.groups.size()) findMembers(all);
    QList<DatabaseGroup> out;
    for (qsizetype gi = 0; gi < all.groups.size(); ++gi) {
        const DatabaseGroup& source = all.groups[gi];
        const QVector<int>& members = all.members[gi];
        DatabaseGroup g;
        g.key = source.key;
        g.title = source.title;
        std::optional<qint64> latestMs;
        const DatabaseEntry* latest = nullptr;
        for (qsizetype i = 0; i < members.size(); ++i) {
            const int at = members[i];
            if (at < 0 || !m_matched[at]) continue;
            // Refers to the cached group rather than to g.entries, so the pointer kept in latest
            // stays valid while g.entries grows.
            const DatabaseEntry& e = source.entries[i];
            g.entries.append(e);
            g.laps += e.session.laps;
            // A best lap of zero or less counts as no time: from 0, 62000 and 61500 the group gets
            // 61500.
            if (auto b = e.session.bestLapMs; b && *b > 0 && (!g.bestLapMs || *b < *g.bestLapMs))
                g.bestLapMs = *b;
            // Sessions without a start time can't be the latest, and on a tie the first one met
            // stays.
            if (auto ms = Browse::startMs(e.session); ms && (!latestMs || *ms > *latestMs)) {
                latestMs = ms;
                latest = &e;
            }
        }
        // A group with no passing session disappears from the result instead of showing empty.
        if (g.entries.isEmpty()) continue;
        g.count = int(g.entries.size());
        if (latest) g.lastDate = latest->session.startDate();
        // A device group's title is its first session's device name; every session of one
        // device carries the same name, so the title stands.
        out.append(std::move(g));
    }
    return out;
}

}  // namespace zavora
