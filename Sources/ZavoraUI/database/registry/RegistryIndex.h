// The use of every registry record in the stored sessions, worked out in one pass over the
// sessions and then looked up by name. The library answers the same questions one record at a
// time (`SessionDatabase::stats`, `track(of:in:)`, `drivers(of:in:)`, `categories(of:in:)`),
// each a pass over every session: with thousands of sessions and records a list page would make
// millions of comparisons per drawing. Here the sessions are grouped once per library change by
// the name each kind compares (the tag, or the file's own driver or track), case-folded the way
// the library's case-blind comparison folds, so a lookup gives exactly what the library's
// function would.
//
// A championship's track, driver count and categories are the library's own functions applied
// to that championship's sessions only (which is all they ever look at), remembered until the
// next rebuild. Built on the GUI thread; an index is a value and is never changed after it is
// built, except for those remembered answers.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "ZavoraUI/database/registry/RegistrySpec.h"
#include "library/SessionDatabase.h"

namespace zavora {

class RegistryIndex {
public:
    RegistryIndex() = default;
    // The index of `kind` over `entries` (all stored sessions).
    RegistryIndex(const QList<DatabaseEntry>& entries, RegistryKind kind);

    RegistryKind kind() const { return m_kind; }
    // What SessionDatabase::stats gives for a record of this kind with that name.
    RegistryStats stats(const QString& name) const;
    RegistryStats stats(const RegistryItem& item) const { return stats(RegistryItems::name(item)); }

    // For championships: the sessions whose championship tag is the name (ignoring case), and
    // the library's summaries over them.
    QList<DatabaseEntry> sessionsOf(const QString& championship) const;
    QString track(const ChampionshipRecord& c) const;
    int drivers(const ChampionshipRecord& c) const;
    QList<ChampionshipCategory> categories(const ChampionshipRecord& c) const;

    static QString key(const QString& name) { return name.toCaseFolded(); }

private:
    struct Group {
        RegistryStats stats;
        std::optional<qint64> latestMs;
        int latest = -1;  // index into the entries of the latest start
        QList<int> members;  // indices into m_entries (championships only)
    };
    RegistryKind m_kind = RegistryKind::drivers;
    QList<DatabaseEntry> m_entries;  // kept for the championships' summaries
    QHash<QString, Group> m_groups;
    // Remembered summaries, keyed by what they depend on.
    mutable QHash<QString, QString> m_tracks;
    mutable QHash<QString, int> m_drivers;
    mutable QHash<QString, QList<ChampionshipCategory>> m_categories;
    mutable QHash<QString, QList<DatabaseEntry>> m_sessions;  // by key of the championship
};

}  // namespace zavora
