// Entry members, orders, groupings, groups, totals and search (see DatabaseEntry.h).
#include "library/DatabaseEntry.h"

#include <QCollator>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <algorithm>
#include <ctime>
#include <limits>
#include <numeric>
#include <vector>

namespace zavora {

QString DatabaseEntry::value(DatabaseField f) const {
    if (const auto& t = tags.get(f)) return *t;
    switch (f) {
        case DatabaseField::driver:
            return session.driver;
        case DatabaseField::track:
            return session.track;
        default:
            return QString();
    }
}

QSet<qint64> DatabaseEntry::excludedLaps() const {
    QSet<qint64> s;
    if (tags.excludedLaps)
        for (qint64 n : *tags.excludedLaps) s.insert(n);
    return s;
}

namespace {
std::optional<QString> confined(const QString& root, const QString& path) {
    if (root.isEmpty()) return path;
    return SessionStorage(root).resolve(path);
}
}  // namespace

QString DatabaseEntry::xrzURL() const { return confined(root, record.xrzPath).value_or(QString()); }

std::optional<QString> DatabaseEntry::xrkURL() const {
    if (!record.xrkPath) return std::nullopt;
    return confined(root, *record.xrkPath);
}

QString DatabaseEntry::fileURL() const {
    if (auto xrk = xrkURL(); xrk && QFileInfo::exists(*xrk)) return *xrk;
    return xrzURL();
}

QString DatabaseEntry::searchText() const {
    const QStringList parts{session.fileName,
                            session.date,
                            deviceName,
                            tags.notes.value_or(QString()),
                            value(DatabaseField::driver),
                            tags.championship.value_or(QString()),
                            value(DatabaseField::track),
                            tags.kart.value_or(QString())};
    return parts.join(u' ');
}

QString sortRaw(DatabaseSort s) {
    return s == DatabaseSort::newest ? QStringLiteral("newest") : QStringLiteral("bestLap");
}
QString sortTitle(DatabaseSort s) {
    return s == DatabaseSort::newest ? QStringLiteral("Mais recentes")
                                     : QStringLiteral("Melhor volta");
}
std::optional<DatabaseSort> sortFromRaw(const QString& raw) {
    if (raw == QLatin1String("newest")) return DatabaseSort::newest;
    if (raw == QLatin1String("bestLap")) return DatabaseSort::bestLap;
    return std::nullopt;
}

namespace Grouping {

const QStringList months = {
    QStringLiteral("Janeiro"), QStringLiteral("Fevereiro"), QStringLiteral("Março"),
    QStringLiteral("Abril"),   QStringLiteral("Maio"),      QStringLiteral("Junho"),
    QStringLiteral("Julho"),   QStringLiteral("Agosto"),    QStringLiteral("Setembro"),
    QStringLiteral("Outubro"), QStringLiteral("Novembro"),  QStringLiteral("Dezembro")};

QString raw(DatabaseGrouping g) {
    static const char* names[] = {"driver", "championship", "track", "kart", "device", "month"};
    return QString::fromLatin1(names[int(g)]);
}
std::optional<DatabaseGrouping> fromRaw(const QString& r) {
    for (DatabaseGrouping g : allGroupings)
        if (raw(g) == r) return g;
    return std::nullopt;
}
QString title(DatabaseGrouping g) {
    static const char* t[] = {"Piloto", "Campeonato", "Pista", "Categoria", "Dispositivo", "Mês"};
    return QString::fromUtf8(t[int(g)]);
}
QString plural(DatabaseGrouping g) {
    static const char* t[] = {"Pilotos",    "Campeonatos",  "Pistas",
                              "Categorias", "Dispositivos", "Meses"};
    return QString::fromUtf8(t[int(g)]);
}
QString emptyTitle(DatabaseGrouping g) {
    static const char* t[] = {"Sem piloto",    "Sem campeonato",  "Sem pista",
                              "Sem categoria", "Sem dispositivo", "Sem data"};
    return QString::fromUtf8(t[int(g)]);
}
std::optional<DatabaseField> field(DatabaseGrouping g) {
    switch (g) {
        case DatabaseGrouping::driver:
            return DatabaseField::driver;
        case DatabaseGrouping::championship:
            return DatabaseField::championship;
        case DatabaseGrouping::track:
            return DatabaseField::track;
        case DatabaseGrouping::kart:
            return DatabaseField::kart;
        default:
            return std::nullopt;
    }
}

QString key(DatabaseGrouping g, const DatabaseEntry& e) {
    if (auto f = field(g)) return trimSpacesAndTabs(e.value(*f));
    if (g == DatabaseGrouping::device) return e.deviceID;
    auto ymd = e.session.ymd();
    if (!ymd) return QString();
    return QString::asprintf("%04lld-%02lld", (long long)ymd->year, (long long)ymd->month);
}

QString title(DatabaseGrouping g, const QString& k, const QList<DatabaseEntry>& in) {
    if (k.isEmpty()) return emptyTitle(g);
    if (g == DatabaseGrouping::month) {
        QList<qint64> nums;
        for (const QString& p : k.split(u'-', Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 v = p.toLongLong(&ok);
            if (ok) nums.append(v);
        }
        if (nums.size() == 2 && nums[1] >= 1 && nums[1] <= 12)
            return months[int(nums[1] - 1)] + QStringLiteral(" de ") + QString::number(nums[0]);
        return k;
    }
    if (g == DatabaseGrouping::device) {
        for (const DatabaseEntry& e : in)
            if (e.deviceID == k) return e.deviceName;
    }
    return k;
}

}  // namespace Grouping

DatabaseStats::DatabaseStats(const QList<DatabaseEntry>& entries) {
    QSet<QString> d, t;
    qint64 bestMs = std::numeric_limits<qint64>::max();
    const DatabaseEntry* fastest = nullptr;  // copied once, at the end
    for (const DatabaseEntry& e : entries) {
        ++sessions;
        laps += e.session.laps;
        bytes += e.session.size;
        if (e.session.bestLapMs && *e.session.bestLapMs > 0 && *e.session.bestLapMs < bestMs) {
            bestMs = *e.session.bestLapMs;
            fastest = &e;
        }
        const QString dv = e.value(DatabaseField::driver);
        const QString tv = e.value(DatabaseField::track);
        if (!dv.isEmpty()) d.insert(dv);
        if (!tv.isEmpty()) t.insert(tv);
    }
    if (fastest) best = *fastest;
    drivers = int(d.size());
    tracks = int(t.size());
}

namespace Browse {

namespace {
// The local midnight of `session`'s date (the day DashSession::startDate reads) when the clocks
// keep one offset from two days before it to three days after it: then every time of the day is
// midnight plus its seconds, and the midnight is the one instant the C library's mktime would
// find. Read with localtime_r, which leaves the zone file alone (mktime checks it on every call);
// none where that cannot be told so: near a change of the clocks, without a date, or in a year
// before 1971 or after 2037, towards the ends of the range where Qt asks the C library at all.
std::optional<qint64> steadyMidnight(const DashSession& session) {
    const auto ymd = session.ymd();
    if (!ymd || ymd->year < 1971 || ymd->year > 2037) return std::nullopt;
    const QDate day = QDate(int(ymd->year), int(ymd->month), 1).addDays(ymd->day - 1);
    const std::time_t asUtc =
        std::time_t(day.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400;
    std::tm local{};
    if (!localtime_r(&asUtc, &local)) return std::nullopt;
    const long offset = local.tm_gmtoff;
    const std::time_t midnight = asUtc - offset;
    constexpr std::time_t dayLength = 86400;
    for (const std::time_t at :
         {midnight - 2 * dayLength, midnight, midnight + dayLength - 1, midnight + 3 * dayLength})
        if (!localtime_r(&at, &local) || local.tm_gmtoff != offset) return std::nullopt;
    return qint64(midnight) * 1000;
}
}  // namespace

std::optional<qint64> startMs(const DashSession& session) {
    // DashSession::startDate converts through the C library's local time, which checks the
    // zone file on every call; the browser asks for the same few thousand starts on every
    // rebuild, so the instants are kept per date and time text (by date, then by time: a
    // look-up builds no key).
    static QMutex lock;
    static QHash<QString, QHash<QString, std::optional<qint64>>> memo;
    static qsizetype kept = 0;
    {
        QMutexLocker held(&lock);
        if (const auto day = memo.constFind(session.date); day != memo.cend()) {
            if (const auto it = day->constFind(session.time); it != day->cend()) return *it;
        }
    }
    // A library's first listing meets thousands of starts at once, a few per day: each day's
    // local midnight is worked out once (steadyMidnight; on days near a change of the clocks,
    // through startDate, with the last second of the day to tell whether the clocks change on
    // it). On a day they do not, a start is its midnight plus its seconds, as the C library would
    // work it out; on a day they do (or a start out of range), the start is converted by itself.
    static QHash<QString, std::optional<qint64>> evenDays;  // by date text: midnight, if even
    std::optional<qint64> ms;
    bool known = false;
    if (const auto seconds = session.secondsInDay()) {
        std::optional<std::optional<qint64>> day;
        {
            QMutexLocker held(&lock);
            if (const auto it = evenDays.constFind(session.date); it != evenDays.cend()) day = *it;
        }
        if (!day) {
            if (const auto midnight = steadyMidnight(session)) {
                day = midnight;
                QMutexLocker held(&lock);
                evenDays.insert(session.date, *day);
            }
        }
        if (!day) {
            DashSession probe;
            probe.date = session.date;
            probe.time = QStringLiteral("00:00:00");
            const auto midnight = probe.startDate();
            probe.time = QStringLiteral("23:59:59");
            const auto last = probe.startDate();
            const bool even =
                midnight && last &&
                last->toMSecsSinceEpoch() - midnight->toMSecsSinceEpoch() == qint64(86399) * 1000;
            day = even ? std::optional<qint64>(midnight->toMSecsSinceEpoch()) : std::nullopt;
            QMutexLocker held(&lock);
            evenDays.insert(session.date, *day);
        }
        if (*day) {
            ms = **day + *seconds * 1000;
            known = true;
        }
    }
    if (!known) {
        const auto start = session.startDate();
        ms = start ? std::optional<qint64>(start->toMSecsSinceEpoch()) : std::nullopt;
    }
    QMutexLocker held(&lock);
    if (kept > 200000) {
        memo.clear();
        evenDays.clear();
        kept = 0;
    }
    auto& day = memo[session.date];
    const qsizetype before = day.size();
    day.insert(session.time, ms);
    kept += day.size() - before;
    return ms;
}

namespace {
// UTF-16 order equals scalar order except that surrogates (U+D800..U+DFFF) must rank above
// U+E000..U+FFFF; shifting those code units fixes it without decoding.
int compareUtf16AsScalars(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        auto fix = [](char16_t c) -> uint {
            return c >= 0xD800 ? (c >= 0xE000 ? c - 0x800u : c + 0x2000u) : c;
        };
        return fix(x) < fix(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
}  // namespace

// The order names are shown in: the user's locale (Brazilian Portuguese where the system names
// none, whose "C" collation would compare code points and ignore numbers), ignoring case, numbers
// inside names by value ("Kart 7" before "Kart 12").
static QCollator displayCollator() {
    const QLocale system;
    QCollator coll(system.language() == QLocale::C ? QLocale(QLocale::Portuguese, QLocale::Brazil)
                                                   : system);
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    coll.setNumericMode(true);
    return coll;
}

int compareScalars(const QString& a, const QString& b) {
    if (a == b) return 0;
    return compareUtf16AsScalars(a.normalized(QString::NormalizationForm_C),
                                 b.normalized(QString::NormalizationForm_C));
}

QString fold(const QString& s) {
    const QString d = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out.toCaseFolded();
}

QList<DatabaseEntry> search(const QList<DatabaseEntry>& entries, const QString& text) {
    QStringList pieces;
    for (const QString& p : text.split(u' ', Qt::SkipEmptyParts)) pieces.append(fold(p));
    if (pieces.isEmpty()) return entries;
    QList<DatabaseEntry> out;
    for (const DatabaseEntry& e : entries) {
        const QString hay = fold(e.searchText());
        bool all = true;
        for (const QString& p : pieces) all = all && hay.contains(p);
        if (all) out.append(e);
    }
    return out;
}

namespace {

// An entry's rank in an order: its start (newest first) or its best lap (fastest first).
qint64 rankOf(const DatabaseEntry& e, const std::optional<qint64>& start, DatabaseSort by) {
    if (by == DatabaseSort::newest) return start.value_or(std::numeric_limits<qint64>::min());
    const auto b = e.session.bestLapMs;
    return (b && *b >= 1) ? *b : std::numeric_limits<qint64>::max();
}

// Puts the indexes in `order` (into `entries`, ranked by `ranks`) in the order `by`: by rank, then
// by id among equal ranks. Entries are never moved or copied here, and ids (a built text in its
// composed form) are made only for the entries that share a rank.
void sortIndexes(const QList<DatabaseEntry>& entries, const std::vector<qint64>& ranks,
                 std::vector<qsizetype>& order, DatabaseSort by) {
    const bool newest = by == DatabaseSort::newest;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return newest ? ranks[size_t(a)] > ranks[size_t(b)] : ranks[size_t(a)] < ranks[size_t(b)];
    });
    for (size_t i = 0; i < order.size();) {
        size_t j = i + 1;
        while (j < order.size() && ranks[size_t(order[j])] == ranks[size_t(order[i])]) ++j;
        if (j - i > 1) {
            std::vector<std::pair<QString, qsizetype>> ids;
            ids.reserve(j - i);
            for (size_t k = i; k < j; ++k) {
                ids.emplace_back(entries[order[k]].id().normalized(QString::NormalizationForm_C),
                                 order[k]);
            }
            std::stable_sort(ids.begin(), ids.end(), [newest](const auto& a, const auto& b) {
                const int c = compareUtf16AsScalars(a.first, b.first);
                return newest ? c > 0 : c < 0;
            });
            for (size_t k = i; k < j; ++k) order[k] = ids[k - i].second;
        }
        i = j;
    }
}

}  // namespace

void sortInPlace(QList<DatabaseEntry>& entries, DatabaseSort by) {
    // Ranks are computed once per entry (parsing dates inside the comparator would cost n log n
    // date parses on every rebuild) and the sort runs on indexes. The permutation is then applied
    // by moving each entry once along its cycle, so a large list is not copied into a second
    // buffer.
    const size_t n = size_t(entries.size());
    std::vector<qint64> ranks(n);
    std::vector<qsizetype> order(n);
    for (size_t i = 0; i < n; ++i) {
        const DatabaseEntry& e = entries[qsizetype(i)];
        ranks[i] = rankOf(e, by == DatabaseSort::newest ? startMs(e.session) : std::nullopt, by);
        order[i] = qsizetype(i);
    }
    sortIndexes(entries, ranks, order, by);
    // Position i receives the entry that was at order[i]; follow each cycle once.
    std::vector<char> done(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (done[i] || size_t(order[i]) == i) continue;
        DatabaseEntry held = std::move(entries[qsizetype(i)]);
        size_t j = i;
        while (true) {
            done[j] = 1;
            const size_t from = size_t(order[j]);
            if (from == i) {
                entries[qsizetype(j)] = std::move(held);
                break;
            }
            entries[qsizetype(j)] = std::move(entries[qsizetype(from)]);
            j = from;
        }
    }
}

QList<DatabaseEntry> sorted(const QList<DatabaseEntry>& entries, DatabaseSort by) {
    QList<DatabaseEntry> out = entries;
    sortInPlace(out, by);
    return out;
}

QList<DatabaseGroup> groups(const QList<DatabaseEntry>& entries, DatabaseGrouping by,
                            DatabaseSort sort) {
    // Grouping, totals and the order inside each group work on indexes; each entry is copied
    // once, into its group, already in its place.
    const size_t n = size_t(entries.size());
    std::vector<std::optional<qint64>> starts(n);
    std::vector<qint64> ranks(n);
    QHash<QString, qsizetype> slot;
    std::vector<std::vector<qsizetype>> members;
    QStringList keys;
    for (size_t i = 0; i < n; ++i) {
        const DatabaseEntry& e = entries[qsizetype(i)];
        starts[i] = startMs(e.session);
        ranks[i] = rankOf(e, starts[i], sort);
        const QString k = Grouping::key(by, e);
        auto it = slot.constFind(k);
        if (it == slot.cend()) {
            it = slot.insert(k, qsizetype(members.size()));
            members.emplace_back();
            keys.append(k);
        }
        members[size_t(*it)].push_back(qsizetype(i));
    }
    QList<DatabaseGroup> out;
    out.reserve(qsizetype(members.size()));
    for (size_t i = 0; i < members.size(); ++i) {
        std::vector<qsizetype>& part = members[i];
        DatabaseGroup g;
        g.key = keys[qsizetype(i)];
        g.count = int(part.size());
        std::optional<qint64> latestMs;
        const DatabaseEntry* latest = nullptr;
        for (qsizetype at : part) {
            const DatabaseEntry& e = entries[at];
            g.laps += e.session.laps;
            if (auto b = e.session.bestLapMs; b && *b > 0 && (!g.bestLapMs || *b < *g.bestLapMs))
                g.bestLapMs = *b;
            if (const auto& ms = starts[size_t(at)]; ms && (!latestMs || *ms > *latestMs)) {
                latestMs = ms;
                latest = &e;
            }
        }
        if (latest) g.lastDate = latest->session.startDate();
        sortIndexes(entries, ranks, part, sort);
        g.entries.reserve(qsizetype(part.size()));
        for (qsizetype at : part) g.entries.append(entries[at]);
        g.title = Grouping::title(by, g.key, g.entries);
        out.append(std::move(g));
    }
    QCollator coll = displayCollator();
    // The groups are ordered through an index too: a group holds its entries' list.
    std::vector<qsizetype> order(size_t(out.size()));
    for (size_t i = 0; i < order.size(); ++i) order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype ia, qsizetype ib) {
        const DatabaseGroup& a = out[ia];
        const DatabaseGroup& b = out[ib];
        if (a.key.isEmpty() != b.key.isEmpty()) return b.key.isEmpty();
        if (by == DatabaseGrouping::month) return a.key > b.key;
        const int c = coll.compare(a.title, b.title);
        if (c != 0) return c < 0;
        // Titles equal ignoring case: fall back to the key so the order never depends on input.
        return compareScalars(a.key, b.key) < 0;
    });
    QList<DatabaseGroup> result;
    result.reserve(out.size());
    for (qsizetype at : order) result.append(std::move(out[at]));
    return result;
}

void sortForDisplay(QStringList& list) {
    QCollator coll = displayCollator();
    std::stable_sort(list.begin(), list.end(),
                     [&](const QString& a, const QString& b) { return coll.compare(a, b) < 0; });
}

QStringList suggestions(const QList<DatabaseEntry>& entries, DatabaseField field) {
    QStringList out;
    QSet<QString> seen;
    for (const DatabaseEntry& e : entries) {
        const QString v = e.value(field);
        if (v.isEmpty() || seen.contains(v)) continue;
        seen.insert(v);
        out.append(v);
    }
    sortForDisplay(out);
    return out;
}

}  // namespace Browse

}  // namespace zavora
