// The stored sessions as the Database tab shows them: every session of the library (`all`, the
// store's `databaseEntries`), those the tab's search text lets through (`entries`), and their
// groups for a grouping and an order (`groups`), shared by the sidebar and the sessions screen so
// the library is listed once per change, not once per pane.
//
// The store's list reads the disk for every file, and a bulk edit tells of each session it
// changes, so the list is rebuilt once, on the next turn of the event loop, after any number of
// changes (index, tags, registries, device names). A keystroke in the search field must stay
// well under a frame on thousands of sessions, so it neither lists nor sorts anything again:
// each session's search text is folded (case and accents removed) when the list is built, and
// the groups of the whole library are worked out once per grouping and order; a search then
// tests each folded text for its words (the test SessionDatabase::search makes) and keeps, in
// each group, the sessions that pass, with the group's figures counted over them. The result is
// the groups SessionDatabase::groups would make of the searched sessions: filtering keeps both
// the order of the sessions within a group and the order of the groups.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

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
    // Listed when first asked for after a change (a keystroke needs only the groups).
    const QList<DatabaseEntry>& entries() const;
    // How many sessions pass the search.
    qsizetype count() const { return m_count; }
    // The groups of `entries` (SessionDatabase::groups of them).
    QList<DatabaseGroup> groups(DatabaseGrouping grouping, DatabaseSort sort) const;

    // Rebuilds the list now (a pending rebuild is dropped).
    void reload();
    // Browse::fold, with ASCII text (most of it) folded by lower-casing alone.
    static QString fold(const QString& text);
    // Browse::fold of the entry's search text, its parts folded once per distinct text through
    // `memo` (names, dates and devices repeat over thousands of sessions). Folding works letter
    // by letter, so folding the parts and joining them equals folding the joined text.
    static QString foldedSearchText(const DatabaseEntry& entry, QHash<QString, QString>& memo);
    // Whether a folded text holds every folded word.
    static bool matches(const QString& folded, const QStringList& words);
    static QStringList words(const QString& search);

signals:
    // `all` changed (and `entries` with it).
    void libraryChanged();
    // `entries` changed: the library or the search.
    void entriesChanged();

private:
    struct Grouped {
        QList<DatabaseGroup> groups;
        // Per group, the indices of its sessions in `all`; worked out at the first search.
        QVector<QVector<int>> members;
    };
    void scheduleReload();
    void refilter();
    Grouped& grouped(DatabaseGrouping grouping, DatabaseSort sort) const;
    void findMembers(Grouped& grouped) const;

    DownloadsStore& m_store;
    DatabaseTabState& m_state;
    QList<DatabaseEntry> m_all;
    QStringList m_folded;
    QVector<bool> m_matched;   // per session of `all`
    bool m_everything = true;  // no search word: every session passes
    qsizetype m_count = 0;
    mutable QList<DatabaseEntry> m_entries;
    mutable bool m_entriesListed = false;
    mutable QHash<int, Grouped> m_grouped;
    bool m_pending = false;
};

}  // namespace zavora
