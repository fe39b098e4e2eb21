// Grouping and filtering of the downloads table's rows by day.
#include "ZavoraUI/downloads/DaySummary.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace zavora {

// Turns rows into one counted entry per date and picks out the rows of a chosen date. days()
// counts in order of first appearance, then orders the entries by sortKey(); filter() compares the
// same date text, so its result matches the count.
QString DaySummary::label() const {
    return day + QStringLiteral(" · ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" sessão") : QStringLiteral(" sessões"));
}

QString DaySummary::sortKey(const QString& day) {
    const QStringList pieces = day.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() != 3) return day;
    return pieces[2] + pieces[1] + pieces[0];
}

QList<DaySummary> DaySummary::days(const QList<SessionRow>& rows) {
    QList<DaySummary> out;
    // Position of each date in `out`, so one pass is enough: dates A, B, A give A1, then A1 B1,
    // then A2 B1.
    QHash<QString, qsizetype> at;
    for (const SessionRow& r : rows) {
        const auto it = at.constFind(r.session.date);
        if (it != at.constEnd()) {
            ++out[*it].count;
            continue;
        }
        at.insert(r.session.date, out.size());
        out.append({r.session.date, 1});
    }
    QList<QString> keys;
    keys.reserve(out.size());
    for (const DaySummary& d : out) keys.append(sortKey(d.day));
    QList<qsizetype> order(out.size());
    for (qsizetype i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions, so each key is built once. The stable sort with a strict > keeps equal keys
    // in order.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return keys[a] > keys[b]; });
    QList<DaySummary> sorted;
    sorted.reserve(out.size());
    for (const qsizetype i : order) sorted.append(out[i]);
    return sorted;
}

QList<SessionRow> DaySummary::filter(const QList<SessionRow>& rows,
                                     const std::optional<QString>& day) {
    if (!day) return rows;
    QList<SessionRow> out;
    for (const SessionRow& r : rows)
        if (r.session.date == *day) out.append(r);
    return out;
}

}  // namespace zavora
