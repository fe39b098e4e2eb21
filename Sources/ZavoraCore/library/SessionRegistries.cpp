// SessionDatabase: registry operations that are not templates (adoption from sessions, entries
// a remote change left without sessions or repeated, championship figures and categories,
// suggestions, tag renames).
#include <QHash>

#include "library/SessionDatabase.h"

namespace zavora {

namespace {

// Case-insensitive sets use Qt's simple case folding, the same mapping as
// QString::compare(..., Qt::CaseInsensitive), so membership agrees with equalIgnoringCase.
QString folded(const QString& s) { return s.toCaseFolded(); }

QList<DatabaseEntry> sessionsOf(const QString& name, const QList<DatabaseEntry>& entries) {
    QList<DatabaseEntry> out;
    for (const DatabaseEntry& e : entries)
        if (equalIgnoringCase(e.tags.championship.value_or(QString()), name)) out.append(e);
    return out;
}

// Whether a session belongs to the championship of that name (the summaries below read the
// sessions in place rather than copying the championship's out).
bool inChampionship(const DatabaseEntry& e, const QString& name) {
    return equalIgnoringCase(e.tags.championship.value_or(QString()), name);
}

// Moves `from`'s entry of a per-track table to `to`, unless `to` has one of its own.
template <typename V>
bool moveEntry(QMap<QString, V>& table, const QString& from, const QString& to) {
    auto it = table.find(from);
    if (it == table.end() || table.contains(to)) return false;
    V value = *it;
    table.erase(it);
    table.insert(to, value);
    return true;
}

QString driverText(const DatabaseEntry& e) {
    return e.tags.driver ? *e.tags.driver : e.session.driver;
}

}  // namespace

int SessionDatabase::adopt(const QList<DatabaseEntry>& entries) {
    int count = 0;
    QSet<QString> knownDrivers, knownTracks, knownChamps;
    for (const auto& r : drivers_) knownDrivers.insert(folded(r.name));
    for (const auto& r : tracks_) knownTracks.insert(folded(r.name));
    for (const auto& r : championships_) knownChamps.insert(folded(r.name));
    const QSet<QString> dd = dismissed_.value(QStringLiteral("driver"));
    const QSet<QString> dt = dismissed_.value(QStringLiteral("track"));
    const QSet<QString> dc = dismissed_.value(QStringLiteral("championship"));
    auto known = [](const QString& name, const QSet<QString>& names, const QSet<QString>& gone) {
        return names.contains(folded(name)) || gone.contains(name.toLower());
    };
    QList<DriverRecord> newDrivers = drivers_;
    QList<TrackRecord> newTracks = tracks_;
    QList<ChampionshipRecord> newChamps = championships_;
    // A name text seen once is settled: it was known or has just been adopted, so its next
    // sessions are passed over without trimming and folding it again (thousands of sessions
    // carry a dozen names).
    QSet<QString> seenDrivers, seenTracks, seenChamps;
    auto firstSight = [](QSet<QString>& seen, const QString& raw) {
        const qsizetype before = seen.size();
        seen.insert(raw);
        return seen.size() != before;
    };
    for (const DatabaseEntry& e : entries) {
        if (const QString& raw = e.tags.driver ? *e.tags.driver : e.session.driver;
            firstSight(seenDrivers, raw)) {
            const QString name = trimSpacesAndTabs(raw);
            if (!name.isEmpty() && !known(name, knownDrivers, dd)) {
                DriverRecord r;
                r.name = name;
                if (!e.tags.driver && !e.session.driver.isEmpty()) r.mychronName = e.session.driver;
                newDrivers.append(r);
                knownDrivers.insert(folded(name));
                ++count;
            }
        }
        if (const QString& raw = e.tags.track ? *e.tags.track : e.session.track;
            firstSight(seenTracks, raw)) {
            const QString name = trimSpacesAndTabs(raw);
            if (!name.isEmpty() && !known(name, knownTracks, dt)) {
                TrackRecord r;
                r.name = name;
                if (!e.tags.track) r.mychronName = e.session.track;
                newTracks.append(r);
                knownTracks.insert(folded(name));
                ++count;
            }
        }
        if (e.tags.championship && firstSight(seenChamps, *e.tags.championship)) {
            const QString name = trimSpacesAndTabs(*e.tags.championship);
            if (!name.isEmpty() && !known(name, knownChamps, dc)) {
                ChampionshipRecord r;
                r.name = name;
                newChamps.append(r);
                knownChamps.insert(folded(name));
                ++count;
            }
        }
    }
    if (count > 0) {
        setItems(newDrivers);
        setItems(newTracks);
        setItems(newChamps);
        save();
    }
    return count;
}

namespace {

// The names (folded) the sessions give a registry: the tag, else what the dash recorded.
QSet<QString> namesIn(const QList<DatabaseEntry>& entries, DatabaseField field) {
    QSet<QString> out;
    for (const DatabaseEntry& e : entries) {
        const QString name = trimSpacesAndTabs(e.value(field));
        if (!name.isEmpty()) out.insert(folded(name));
    }
    return out;
}

// Drops the entries that are as adoption made them (`bare`) and whose name sessions that are
// still there carried before and no session carries now; counts them. Names of sessions that went
// away are not looked at: a deleted session takes no registry entry with it.
template <typename R, typename Bare>
QList<R> withoutAbandoned(QList<R> list, const QList<DatabaseEntry>& before,
                          const QList<DatabaseEntry>& after, Bare bare, int& count) {
    QSet<QString> kept;
    for (const DatabaseEntry& e : after) kept.insert(e.id());
    QList<DatabaseEntry> stayed;
    for (const DatabaseEntry& e : before)
        if (kept.contains(e.id())) stayed.append(e);
    const QSet<QString> was = namesIn(stayed, R::field);
    const QSet<QString> is = namesIn(after, R::field);
    list.removeIf([&](const R& r) {
        const QString name = folded(trimSpacesAndTabs(r.name));
        const bool gone = bare(r) && was.contains(name) && !is.contains(name);
        if (gone) ++count;
        return gone;
    });
    return list;
}

// Drops the entries that are as adoption made them (`bare`) and repeat another entry's name, as
// when two computers adopted one name before either saw the other's entry; counts them. Of a name
// the entry the user filled in stays, else the one of the smallest id, so every computer keeps
// the same one. Entries the user filled in are never dropped, even when their names repeat.
template <typename R, typename Bare>
QList<R> withoutRepeats(QList<R> list, Bare bare, int& count) {
    QHash<QString, const R*> kept;
    for (const R& r : std::as_const(list)) {
        const R*& k = kept[folded(trimSpacesAndTabs(r.name))];
        if (!k || (bare(*k) && !bare(r)) || (bare(*k) == bare(r) && r.id < k->id)) k = &r;
    }
    QSet<QUuid> keep;
    for (const R* r : std::as_const(kept)) keep.insert(r->id);
    list.removeIf([&](const R& r) {
        const bool gone = bare(r) && !keep.contains(r.id);
        if (gone) ++count;
        return gone;
    });
    return list;
}

template <typename R, typename Bare>
QList<R> withoutAbandonedOrRepeated(const QList<R>& list, const QList<DatabaseEntry>& before,
                                    const QList<DatabaseEntry>& after, Bare bare, int& count) {
    return withoutRepeats(withoutAbandoned(list, before, after, bare, count), bare, count);
}

}  // namespace

int SessionDatabase::dropAbandoned(const QList<DatabaseEntry>& before,
                                   const QList<DatabaseEntry>& after) {
    int count = 0;
    const QList<DriverRecord> drivers = withoutAbandonedOrRepeated(
        drivers_, before, after,
        [](const DriverRecord& r) {
            return r.number.isEmpty() && r.category.isEmpty() && r.weightKg.isEmpty() &&
                   r.notes.isEmpty();
        },
        count);
    const QList<TrackRecord> tracks = withoutAbandonedOrRepeated(
        tracks_, before, after,
        [](const TrackRecord& r) {
            return r.city.isEmpty() && r.lengthM.isEmpty() && r.direction.isEmpty() &&
                   r.notes.isEmpty();
        },
        count);
    const QList<ChampionshipRecord> championships = withoutAbandonedOrRepeated(
        championships_, before, after,
        [](const ChampionshipRecord& r) {
            return r.track.isEmpty() && r.location.isEmpty() && r.season.isEmpty() &&
                   r.category.isEmpty() && r.notes.isEmpty();
        },
        count);
    if (count > 0) {
        setItems(drivers);
        setItems(tracks);
        setItems(championships);
        save();
    }
    return count;
}

QString SessionDatabase::track(const ChampionshipRecord& c, const QList<DatabaseEntry>& entries) {
    if (!trimSpacesAndTabs(c.track).isEmpty()) return c.track;
    QHash<QString, int> counts;
    for (const DatabaseEntry& e : entries) {
        if (!inChampionship(e, c.name)) continue;
        const QString t = e.tags.track ? *e.tags.track : e.session.track;
        if (!t.isEmpty()) ++counts[t];
    }
    QString best;
    int bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > bestCount ||
            (it.value() == bestCount && Browse::compareScalars(it.key(), best) < 0)) {
            best = it.key();
            bestCount = it.value();
        }
    return best;
}

int SessionDatabase::drivers(const ChampionshipRecord& c, const QList<DatabaseEntry>& entries) {
    QSet<QString> names;
    for (const DatabaseEntry& e : entries) {
        if (!inChampionship(e, c.name)) continue;
        const QString d = driverText(e).toLower();
        if (!d.isEmpty()) names.insert(d);
    }
    return int(names.size());
}

QList<ChampionshipCategory> SessionDatabase::categories(const ChampionshipRecord& c,
                                                        const QList<DatabaseEntry>& entries) {
    QHash<QString, QList<const DatabaseEntry*>> groups;
    QHash<QString, QString> firstSpelling;
    QStringList order;
    for (const DatabaseEntry& e : entries) {
        if (!inChampionship(e, c.name)) continue;
        const QString kart = e.tags.kart.value_or(QString());
        const QString key = kart.toLower();
        if (!groups.contains(key)) {
            order.append(key);
            firstSpelling.insert(key, kart);
        }
        groups[key].append(&e);
    }
    const QStringList declared = c.categories();
    QSet<QString> declaredLower;
    for (const QString& d : declared) declaredLower.insert(d.toLower());
    QStringList extra;
    for (const QString& key : order)
        if (!key.isEmpty() && !declaredLower.contains(key)) extra.append(firstSpelling.value(key));
    Browse::sortForDisplay(extra);
    QStringList names = declared + extra;
    if (groups.contains(QString())) names.append(QString());
    QList<ChampionshipCategory> out;
    for (const QString& n : names) {
        ChampionshipCategory cat{n, 0, 0, std::nullopt};
        const QList<const DatabaseEntry*> g = groups.value(n.toLower());
        QSet<QString> drivers;
        for (const DatabaseEntry* e : g) {
            ++cat.sessions;
            const QString d = driverText(*e).toLower();
            if (!d.isEmpty()) drivers.insert(d);
            if (auto b = e->session.bestLapMs;
                b && *b > 0 && (!cat.bestLapMs || *b < *cat.bestLapMs))
                cat.bestLapMs = *b;
        }
        cat.drivers = int(drivers.size());
        out.append(cat);
    }
    return out;
}

ChampionshipRecord SessionDatabase::saveChampionship(ChampionshipRecord record,
                                                     const QList<CategoryRow>& rows,
                                                     const QList<DatabaseEntry>& entries) {
    QList<CategoryRow> clean = rows;
    for (CategoryRow& r : clean) {
        r.now = trimWhitespaceAndLines(r.now);
        if (r.now.isEmpty()) r.now = r.old.value_or(QString());
    }
    QString previous = record.name;
    for (const ChampionshipRecord& c : championships_)
        if (c.id == record.id) {
            previous = c.name;
            break;
        }
    QStringList lines;
    for (const CategoryRow& r : clean) lines.append(r.now);
    record.category = lines.join(u'\n');
    record.setCategories(record.categories());
    ChampionshipRecord saved = saveRecord(record);  // throws before anything changed
    QHash<QString, QString> renames;
    for (const CategoryRow& r : clean)
        if (r.old && !renames.contains(r.old->toLower())) renames.insert(r.old->toLower(), r.now);
    auto t = tags_;
    bool changed = false;
    for (const DatabaseEntry& e : sessionsOf(previous, entries)) {
        const QString k = e.tags.kart.value_or(QString());
        auto it = renames.constFind(k.toLower());
        if (it == renames.cend() || *it == k) continue;
        SessionTags tags = t.value(e.id());
        tags.set(DatabaseField::kart, *it);
        if (tags.isEmpty())
            t.remove(e.id());
        else
            t.insert(e.id(), tags);
        changed = true;
    }
    if (changed) setTags(t);
    save();
    return saved;
}

QStringList SessionDatabase::suggestions(const QList<DatabaseEntry>& entries,
                                         DatabaseField field) const {
    QStringList all;
    switch (field) {
        case DatabaseField::driver:
            for (const auto& r : drivers_) all.append(r.name);
            break;
        case DatabaseField::track:
            for (const auto& r : tracks_) all.append(r.name);
            break;
        case DatabaseField::championship:
            for (const auto& r : championships_) all.append(r.name);
            break;
        case DatabaseField::kart:
            for (const auto& r : championships_) all += r.categories();
            break;
    }
    all += Browse::suggestions(entries, field);
    all.removeDuplicates();
    Browse::sortForDisplay(all);
    return all;
}

std::pair<QStringList, QStringList> SessionDatabase::categorySuggestions(
    const QList<DatabaseEntry>& entries, const QString& championship) const {
    QStringList own;
    for (const ChampionshipRecord& c : championships_)
        if (equalIgnoringCase(c.name, championship)) {
            for (const ChampionshipCategory& cat : categories(c, entries))
                if (!cat.name.isEmpty()) own.append(cat.name);
            break;
        }
    QSet<QString> ownLower;
    for (const QString& o : own) ownLower.insert(o.toLower());
    QStringList others;
    for (const QString& s : suggestions(entries, DatabaseField::kart))
        if (!ownLower.contains(s.toLower())) others.append(s);
    return {own, others};
}

void SessionDatabase::renameTag(DatabaseField field, const QString& from, const QString& to) {
    if (from.isEmpty() || from == to) return;
    if (field == DatabaseField::track) {
        bool changed = false;
        for (TrackMap& m : maps_)
            if (equalIgnoringCase(m.track, from)) {
                m.track = to;
                changed = true;
            }
        if (changed) emit mapsChanged();
        // The track's settings follow it too, unless the new name has its own.
        const QString a = cornerKey(from);
        const QString b = cornerKey(to);
        if (a != b) {
            if (moveEntry(corners_, a, b)) emit cornersChanged();
            if (moveEntry(offsets_, a, b)) emit offsetsChanged();
            if (moveEntry(rotations_, a, b)) emit rotationsChanged();
        }
    }
    auto t = tags_;
    for (auto it = t.begin(); it != t.end(); ++it) {
        const auto& v = it.value().get(field);
        if (v && equalIgnoringCase(*v, from)) it.value().set(field, to);
    }
    // A renamed tag that trims to nothing leaves tags that may now be empty: they are dropped,
    // as every other edit does.
    t.removeIf([](const auto& it) { return it.value().isEmpty(); });
    setTags(t);
}

}  // namespace zavora
