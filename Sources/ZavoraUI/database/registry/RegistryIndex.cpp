// The registry statistics index (see RegistryIndex.h).
#include "ZavoraUI/database/registry/RegistryIndex.h"

namespace zavora {

namespace {

DatabaseField fieldOf(RegistryKind kind) { return RegistrySpec::of(kind).tagField(); }

}  // namespace

RegistryIndex::RegistryIndex(const QList<DatabaseEntry>& entries, RegistryKind kind)
    : m_kind(kind) {
    const DatabaseField field = fieldOf(kind);
    const bool keep = kind == RegistryKind::championships;
    if (keep) m_entries = entries;
    // Names repeat over thousands of sessions: fold each distinct spelling once.
    QHash<QString, QString> folded;
    for (int i = 0; i < entries.size(); ++i) {
        const DatabaseEntry& e = entries.at(i);
        const QString value = e.value(field);
        auto f = folded.constFind(value);
        if (f == folded.cend()) f = folded.insert(value, key(value));
        Group& g = m_groups[*f];
        ++g.stats.sessions;
        if (auto b = e.session.bestLapMs; b && *b > 0 && (!g.stats.bestLapMs || *b < *g.stats.bestLapMs))
            g.stats.bestLapMs = *b;
        // The latest start, the first of equal ones, as the library picks it. Its date is made
        // once per group below: a date goes through the C library's local time, which reads the
        // zone file on every call, and sessions listed oldest first would make one per session.
        if (auto ms = Browse::startMs(e.session); ms && (!g.latestMs || *ms > *g.latestMs)) {
            g.latestMs = ms;
            g.latest = i;
        }
        if (keep) g.members.append(i);
    }
    for (Group& g : m_groups)
        if (g.latest >= 0) g.stats.lastDate = entries.at(g.latest).session.startDate();
}

RegistryStats RegistryIndex::stats(const QString& name) const {
    auto it = m_groups.constFind(key(name));
    return it == m_groups.cend() ? RegistryStats{} : it->stats;
}

QList<DatabaseEntry> RegistryIndex::sessionsOf(const QString& championship) const {
    // Made once per championship: its track, drivers and categories all read it.
    const QString k = key(championship);
    if (const auto kept = m_sessions.constFind(k); kept != m_sessions.cend()) return *kept;
    QList<DatabaseEntry> out;
    if (auto it = m_groups.constFind(k); it != m_groups.cend()) {
        out.reserve(it->members.size());
        for (int i : it->members) out.append(m_entries.at(i));
    }
    m_sessions.insert(k, out);
    return out;
}

QString RegistryIndex::track(const ChampionshipRecord& c) const {
    const QString k = key(c.name) + u'\n' + c.track;
    auto it = m_tracks.constFind(k);
    if (it == m_tracks.cend()) it = m_tracks.insert(k, SessionDatabase::track(c, sessionsOf(c.name)));
    return *it;
}

int RegistryIndex::drivers(const ChampionshipRecord& c) const {
    const QString k = key(c.name);
    auto it = m_drivers.constFind(k);
    if (it == m_drivers.cend()) it = m_drivers.insert(k, SessionDatabase::drivers(c, sessionsOf(c.name)));
    return *it;
}

QList<ChampionshipCategory> RegistryIndex::categories(const ChampionshipRecord& c) const {
    const QString k = key(c.name) + u'\n' + c.category;
    auto it = m_categories.constFind(k);
    if (it == m_categories.cend())
        it = m_categories.insert(k, SessionDatabase::categories(c, sessionsOf(c.name)));
    return *it;
}

}  // namespace zavora
