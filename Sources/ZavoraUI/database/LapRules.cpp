// The lap list's decisions (see LapRules.h).
#include "ZavoraUI/database/LapRules.h"

#include <algorithm>

#include "ZavoraUI/kit/Fmt.h"

namespace zavora::LapRules {

// The strict comparison is what lets the earlier lap win a tie; `<=` would pick the later one.
std::optional<qint64> fastestKept(const std::vector<XRKLap>& laps, const QSet<qint64>& excluded) {
    const XRKLap* best = nullptr;
    for (const XRKLap& lap : laps) {
        if (lap.kind != XRKLap::Kind::timed || excluded.contains(lap.number)) continue;
        if (!best || lap.duration() < best->duration()) best = &lap;
    }
    if (!best) return std::nullopt;
    return best->number;
}

// No default case, so a compiler can warn when a new kind is added to the enum.
QString kindTag(XRKLap::Kind kind) {
    switch (kind) {
        case XRKLap::Kind::out:
            return QStringLiteral("saída");
        case XRKLap::Kind::in:
            return QStringLiteral("entrada");
        case XRKLap::Kind::timed:
            break;
    }
    return QString();
}

QList<TimedLap> timedLaps(const XRKSession& session) {
    QList<TimedLap> out;
    for (const XRKLap& lap : session.timedLaps())
        out.append(TimedLap{lap.number, lap.start, lap.end});
    return out;
}

// remove() reports whether the number was there, so one call both tests and unticks; the set
// passed in is unchanged.
QSet<qint64> toggled(const QSet<qint64>& excluded, qint64 number) {
    QSet<qint64> out = excluded;
    if (!out.remove(number)) out.insert(number);
    return out;
}

// Maps the fastest time to 1.0 and the slowest to 0.25, linearly between. With 60000, 62000 and
// 64000 ms the span is 4000 and the fractions are 1.0, 0.625 and 0.25.
QList<BarRow> lapBars(const QList<qint64>& ms) {
    qint64 fastest = 0, slowest = 0;
    bool any = false;
    for (qint64 v : ms) {
        if (v <= 0) continue;
        fastest = any ? std::min(fastest, v) : v;
        slowest = any ? std::max(slowest, v) : v;
        any = true;
    }
    if (!any) slowest = 1;
    const qint64 span = slowest - fastest;
    // Equal times give a span of 0; dividing by 1 instead makes all their bars full width.
    const double divisor = span >= 2 ? double(span) : 1.0;
    QList<BarRow> out;
    for (qsizetype i = 0; i < ms.size(); ++i) {
        BarRow r;
        r.number = i + 1;
        r.time = Fmt::lap(double(ms[i]) / 1000.0);
        // Laps that tie for fastest are all marked, unlike fastestKept, which names one.
        r.fastest = ms[i] == fastest;
        const double f = (1.0 - double(ms[i] - fastest) / divisor) * 0.75 + 0.25;
        r.fraction = std::clamp(f, 0.05, 1.0);
        out.append(r);
    }
    return out;
}

}  // namespace zavora::LapRules
