// The session picker's pure rules (see PickerRules.h).
#include "ZavoraUI/kit/PickerRules.h"

#include "ZavoraUI/kit/Fmt.h"
#include "library/SessionDatabase.h"
#include "library/StartTimes.h"

namespace zavora::PickerRules {

QList<DatabaseEntry> readable(const QList<DatabaseEntry>& entries) {
    QList<DatabaseEntry> out;
    for (const DatabaseEntry& e : entries) {
        if (e.fileExists) out.append(e);
    }
    return out;
}

// Expects a list already passed through readable(), since nothing here checks that the file
// exists. The first 80 are the newest only if the caller's order is newest first.
QList<DatabaseEntry> result(const QList<DatabaseEntry>& readable, const QString& search) {
    // A search of spaces alone splits into no words and counts as empty. With fewer than 80
    // entries, mid returns them all.
    if (search.split(u' ', Qt::SkipEmptyParts).isEmpty()) return readable.mid(0, listed);
    return SessionDatabase::search(readable, search);
}

QList<Group> groups(const QList<DatabaseEntry>& entries) {
    QList<Group> out;
    for (const DatabaseEntry& e : entries) {
        // Compares with the last group only, so input order is kept: dates A, A, B, A give groups
        // of 2, 1 and 1. The isEmpty test must come first, as back() needs an element.
        if (out.isEmpty() || out.back().date != e.session.date) out.append({e.session.date, {}});
        out.back().entries.append(e);
    }
    return out;
}

QString startText(const DatabaseEntry& entry) { return StartTimes::minute(entry.session.time); }

QStringList startTexts(const QList<DatabaseEntry>& group) {
    QStringList times;
    // Passes the full stored time, not startText's minute, because apart needs the seconds to
    // separate rows.
    for (const DatabaseEntry& e : group) times.append(e.session.time);
    return StartTimes::apart(times);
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
    // Stored milliseconds become seconds as a double, so the thousandths survive: 83456 gives
    // 83.456.
    return Fmt::lap(double(*entry.session.bestLapMs) / 1000.0);
}

QString emptyText(bool nothingStored) {
    return nothingStored ? QStringLiteral("Nenhuma sessão na Database.")
                         : QStringLiteral("Nada encontrado.");
}

// The device id keeps sessions with equal identities on different devices apart.
QString rowKey(const DatabaseEntry& entry) { return entry.deviceID + u'#' + entry.session.id(); }

}  // namespace zavora::PickerRules
