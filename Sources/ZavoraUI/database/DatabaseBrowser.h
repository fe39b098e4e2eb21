// The stored sessions as the Database tab shows them: every session of the library (`all`, the
// store's `databaseEntries`) and those the tab's search text lets through (`entries`), shared by
// the sidebar and the sessions screen so the library is listed once per change, not once per
// pane.
//
// The store's list reads the disk for every file, and a bulk edit tells of each session it
// changes, so the list is rebuilt once, on the next turn of the event loop, after any number of
// changes (index, tags, registries, device names). A search only filters the kept list: each
// session's search text is folded (case and accents removed) when the list is built, so a
// keystroke costs one substring test per word and session, the same test SessionDatabase::search
// makes.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "library/DatabaseEntry.h"

namespace zavora {

class DatabaseTabState;
class DownloadsStore;

class DatabaseBrowser : public QObject {
    Q_OBJECT
public:
    DatabaseBrowser(DownloadsStore& store, DatabaseTabState& state, QObject* parent = nullptr);

    DownloadsStore& store() const { return m_store; }
    DatabaseTabState& state() const { return m_state; }
    const QList<DatabaseEntry>& all() const { return m_all; }
    const QList<DatabaseEntry>& entries() const { return m_entries; }

    // Rebuilds the list now (a pending rebuild is dropped).
    void reload();
    // The entries whose folded text (`folded`, parallel to `entries`) holds every word of `text`.
    static QList<DatabaseEntry> search(const QList<DatabaseEntry>& entries,
                                       const QStringList& folded, const QString& text);

signals:
    // `all` changed (and `entries` with it).
    void libraryChanged();
    // `entries` changed: the library or the search.
    void entriesChanged();

private:
    void scheduleReload();
    void refilter();

    DownloadsStore& m_store;
    DatabaseTabState& m_state;
    QList<DatabaseEntry> m_all;
    QStringList m_folded;
    QList<DatabaseEntry> m_entries;
    bool m_pending = false;
};

}  // namespace zavora
