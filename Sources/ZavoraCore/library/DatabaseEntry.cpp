// Entry members, orders, groupings, groups, totals and search (see DatabaseEntry.h).
#include "library/DatabaseEntry.h"

#include <QCollator>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <algorithm>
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
    for (const DatabaseEntry& e : entries) {
        ++sessions;
        laps += e.session.laps;
        bytes += e.session.size;
        if (e.session.bestLapMs && *e.session.bestLapMs > 0 && *e.session.bestLapMs < bestMs) {
            bestMs = *e.session.bestLapMs;
            best = e;
        }
        const QString dv = e.value(DatabaseField::driver);
        const QString tv = e.value(DatabaseField::track);
        if (!dv.isEmpty()) d.insert(dv);
        if (!tv.isEmpty()) t.insert(tv);
    }
    drivers = int(d.size());
    tracks = int(t.size());
}

namespace Browse {

std::optional<qint64> startMs(const DashSession& session) {
    // DashSession::startDate converts through the C library's local time, which checks the
    // zone file on every call; the browser asks for the same few thousand starts on every
    // rebuild, so the instants are kept per date and time text.
    static QMutex lock;
    static QHash<QString, std::optional<qint64>> memo;
    const QString key = session.date + QChar(0x1F) + session.time;
    {
        QMutexLocker held(&lock);
        auto it = memo.constFind(key);
        if (it != memo.cend()) return *it;
    }
    const auto start = session.startDate();
    const std::optional<qint64> ms =
        start ? std::optional<qint64>(start->toMSecsSinceEpoch()) : std::nullopt;
    QMutexLocker held(&lock);
    if (memo.size() > 200000) memo.clear();
    memo.insert(key, ms);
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

void sortInPlace(QList<DatabaseEntry>& entries, DatabaseSort by) {
    // Keys are computed once per entry: parsing dates inside the comparator would cost
    // n log n date parses on every rebuild. The permutation is then applied by swapping, so a
    // large list is not copied into a second buffer.
    struct Key {
        qint64 rank;
        QString id;
        qsizetype at;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const DatabaseEntry& e = entries[i];
        qint64 rank;
        if (by == DatabaseSort::newest) {
            rank = startMs(e.session).value_or(std::numeric_limits<qint64>::min());
        } else {
            const auto b = e.session.bestLapMs;
            rank = (b && *b >= 1) ? *b : std::numeric_limits<qint64>::max();
        }
        keys.push_back(Key{rank, e.id().normalized(QString::NormalizationForm_C), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [by](const Key& a, const Key& b) {
        if (by == DatabaseSort::newest) {
            if (a.rank != b.rank) return a.rank > b.rank;
            return compareUtf16AsScalars(a.id, b.id) > 0;
        }
        if (a.rank != b.rank) return a.rank < b.rank;
        return compareUtf16AsScalars(a.id, b.id) < 0;
    });
    // Position i receives the entry that was at keys[i].at; follow each cycle once.
    std::vector<char> done(keys.size(), 0);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (done[i] || size_t(keys[i].at) == i) continue;
        DatabaseEntry held = std::move(entries[qsizetype(i)]);
        size_t j = i;
        while (true) {
            done[j] = 1;
            const size_t from = size_t(keys[j].at);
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
    QHash<QString, qsizetype> slot;
    QList<QList<DatabaseEntry>> parts;
    QStringList keys;
    for (const DatabaseEntry& e : entries) {
        const QString k = Grouping::key(by, e);
        auto it = slot.constFind(k);
        if (it == slot.cend()) {
            it = slot.insert(k, parts.size());
            parts.append(QList<DatabaseEntry>());
            keys.append(k);
        }
        parts[*it].append(e);
    }
    QList<DatabaseGroup> out;
    out.reserve(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        DatabaseGroup g;
        g.key = keys[i];
        g.title = Grouping::title(by, g.key, parts[i]);
        g.count = int(parts[i].size());
        std::optional<qint64> latestMs;
        const DatabaseEntry* latest = nullptr;
        for (const DatabaseEntry& e : parts[i]) {
            g.laps += e.session.laps;
            if (auto b = e.session.bestLapMs; b && *b > 0 && (!g.bestLapMs || *b < *g.bestLapMs))
                g.bestLapMs = *b;
            if (auto ms = startMs(e.session); ms && (!latestMs || *ms > *latestMs)) {
                latestMs = ms;
                latest = &e;
            }
        }
        if (latest) g.lastDate = latest->session.startDate();
        sortInPlace(parts[i], sort);
        g.entries = std::move(parts[i]);
        out.append(std::move(g));
    }
    QCollator coll;
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.begin(), out.end(), [&](const DatabaseGroup& a, const DatabaseGroup& b) {
        if (a.key.isEmpty() != b.key.isEmpty()) return b.key.isEmpty();
        if (by == DatabaseGrouping::month) return a.key > b.key;
        const int c = coll.compare(a.title, b.title);
        if (c != 0) return c < 0;
        // Titles equal ignoring case: fall back to the key so the order never depends on input.
        return compareScalars(a.key, b.key) < 0;
    });
    return out;
}

void sortForDisplay(QStringList& list) {
    QCollator coll;
    coll.setCaseSensitivity(Qt::CaseInsensitive);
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
