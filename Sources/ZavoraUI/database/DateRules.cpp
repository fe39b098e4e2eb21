// Wall-clock dates (see DateRules.h). The zone is asked for its offsets around the wanted wall
// time; each offset gives one candidate instant, kept when the zone really has that offset then.
#include "ZavoraUI/database/DateRules.h"

#include <QLocale>
#include <algorithm>
#include <optional>
#include <set>

namespace zavora::DateRules {

namespace {
constexpr qint64 kDay = 86400000;

int offsetAt(const QTimeZone& zone, qint64 ms) {
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}
}  // namespace

QDateTime resolve(const QDate& date, const QTime& time, const QTimeZone& zone) {
    if (!date.isValid() || !time.isValid()) return {};
    if (!zone.isValid()) return QDateTime(date, time, Qt::LocalTime);
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    std::set<int> offsets;
    for (qint64 probe : {wall - 2 * kDay, wall - kDay, wall, wall + kDay, wall + 2 * kDay})
        offsets.insert(offsetAt(zone, probe));
    std::optional<qint64> first;
    for (int o : offsets) {
        const qint64 at = wall - qint64(o) * 1000;
        if (offsetAt(zone, at) != o) continue;
        if (!first || at < *first) first = at;
    }
    if (first) return QDateTime::fromMSecsSinceEpoch(*first, zone);
    // In a gap: the clocks jumped over this time; the first instant after the jump.
    const qint64 earliest = wall - qint64(*offsets.rbegin()) * 1000;
    const QTimeZone::OffsetData jump =
        zone.nextTransition(QDateTime::fromMSecsSinceEpoch(earliest - 1, Qt::UTC));
    if (!jump.atUtc.isValid()) return {};
    const QDateTime after = jump.atUtc.toTimeZone(zone);
    if (after.date() != date) return {};
    return after;
}

QDateTime day(const QDate& picked, const QDateTime& time, const QTimeZone& zone) {
    const QTime t = time.toTimeZone(zone).time();
    const QDateTime out = resolve(picked, QTime(t.hour(), t.minute(), t.second()), zone);
    return out.isValid() ? out : time;
}

QDateTime withTime(const QDateTime& at, const QTime& time, const QTimeZone& zone) {
    const QDateTime out = resolve(at.toTimeZone(zone).date(), time, zone);
    return out.isValid() ? out : at;
}

QString label(const QDateTime& at, const QTimeZone& zone) {
    static const QLocale ptBR(QLocale::Portuguese, QLocale::Brazil);
    QString text = ptBR.toString(at.toTimeZone(zone).date(), QStringLiteral("ddd, d MMM yyyy"));
    text.remove(u'.');
    return text;
}

}  // namespace zavora::DateRules
