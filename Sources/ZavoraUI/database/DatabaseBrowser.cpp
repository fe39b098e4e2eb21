// The tab's list of stored sessions (see DatabaseBrowser.h).
#include "ZavoraUI/database/DatabaseBrowser.h"

#include <QMetaObject>

#include "ZavoraUI/database/DatabaseTabState.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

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
    reload();
}

void DatabaseBrowser::scheduleReload() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pending) reload();
        },
        Qt::QueuedConnection);
}

void DatabaseBrowser::reload() {
    m_pending = false;
    m_all = m_store.databaseEntries();
    m_folded.clear();
    m_folded.reserve(m_all.size());
    for (const DatabaseEntry& e : m_all) m_folded.append(Browse::fold(e.searchText()));
    m_entries = search(m_all, m_folded, m_state.search());
    emit libraryChanged();
    emit entriesChanged();
}

void DatabaseBrowser::refilter() {
    m_entries = search(m_all, m_folded, m_state.search());
    emit entriesChanged();
}

QList<DatabaseEntry> DatabaseBrowser::search(const QList<DatabaseEntry>& entries,
                                             const QStringList& folded, const QString& text) {
    QStringList words;
    for (const QString& w : text.split(u' ', Qt::SkipEmptyParts)) words.append(Browse::fold(w));
    if (words.isEmpty()) return entries;
    QList<DatabaseEntry> out;
    for (qsizetype i = 0; i < entries.size() && i < folded.size(); ++i) {
        bool all = true;
        for (const QString& w : words) {
            if (!folded[i].contains(w)) {
                all = false;
                break;
            }
        }
        if (all) out.append(entries[i]);
    }
    return out;
}

}  // namespace zavora
