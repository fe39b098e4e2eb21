// The session picker's pure rules (see PickerRules.h).
#include "ZavoraUI/analysis/sidebar/PickerRules.h"

#include <QHash>

#include "ZavoraUI/kit/Fmt.h"
#include "library/SessionDatabase.h"

namespace zavora::PickerRules {

// Filters, searches, groups and words the stored sessions for display, as free functions that keep
// no state. `readable` drops the entries whose file no longer exists, and `result` takes such a
// list and narrows it. `groups` then cuts a list by date, and `startTexts` labels the entries of
// one group so that equal start times can be told apart.
QList<DatabaseEntry> readable(const QList<DatabaseEntry>& entries) {
    QList<DatabaseEntry> out;
    for (const DatabaseEntry& e : entries) {
        if (e.fileExists) out.append(e);
    }
    return out;
}

// A search of spaces alone counts as empty and gives the first `listed` entries; a real search is
// not cut to that length here.
QList<DatabaseEntry> result(const QList<DatabaseEntry>& readable, const QString& search) {
    if (search.split(u' ', Qt::SkipEmptyParts).isEmpty()) return readable.mid(0, listed);
    return SessionDatabase::search(readable, search);
}

// Joins neighbours alone, so the input must already be ordered by date: dates A, A, B, A give
// three groups.
QList<Group> groups(const QList<DatabaseEntry>& entries) {
    QList<Group> out;
    for (const DatabaseEntry& e : entries) {
        if (out.isEmpty() || out.back().date != e.session.date) out.append({e.session.date, {}});
        out.back().entries.append(e);
    }
    return out;
}

QString startText(const DatabaseEntry& entry) {
    // Hours and minutes, whether the hour has one digit or two.
    return entry.session.time.trimmed().section(u':', 0, 1);
}

// Seconds appear just where a minute repeats: 14:05:10, 14:05:40 and 15:00:00 give "14:05:10",
// "14:05:40" and "15:00". A second identical text gets " (2)".
QStringList startTexts(const QList<DatabaseEntry>& group) {
    QHash<QString, int> minutes;
    for (const DatabaseEntry& e : group) ++minutes[startText(e)];
    QStringList out;
    QHash<QString, int> seen;
    for (const DatabaseEntry& e : group) {
        const QString minute = startText(e);
        QString text = minutes.value(minute) > 1 ? e.session.time.trimmed() : minute;
        const int n = ++seen[text];
        if (n > 1) text += QStringLiteral(" (") + QString::number(n) + u')';
        out.append(text);
    }
    return out;
}

QString driverText(const DatabaseEntry& entry) {
    const QString driver = entry.value(DatabaseField::driver);
    return driver.isEmpty() ? QStringLiteral("Sem piloto") : driver;
}

QString detailText(const DatabaseEntry& entry) {
    QStringList parts;
    for (const QString& p : {entry.value(DatabaseField::track), entry.session.fileName}) {
        if (!p.isEmpty()) parts.append(p);
    }
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> bestText(const DatabaseEntry& entry) {
    if (!entry.session.bestLapMs) return std::nullopt;
    // Milliseconds to seconds in floating point, so 83456 becomes 83.456 and keeps its fraction.
    return Fmt::lap(double(*entry.session.bestLapMs) / 1000.0);
}

QString emptyText(bool nothingStored) {
    return nothingStored ? QStringLiteral("Nenhuma sessão na Database.")
                         : QStringLiteral("Nada encontrado.");
}

}  // namespace zavora::PickerRules
