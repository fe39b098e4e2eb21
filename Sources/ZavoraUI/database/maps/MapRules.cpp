// The track map screens' rules (see MapRules.h).
#include "ZavoraUI/database/maps/MapRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"

namespace zavora::MapRules {

namespace {

// Whole metres, the fraction dropped (a length is never negative).
QString metres(double m) {
    // 1234.9 gives "1234"; a NaN, an infinity or a negative length gives "0", so the conversion to
    // an integer stays in range.
    return QString::number(std::isfinite(m) && m > 0 ? qint64(std::trunc(m)) : 0);
}

}  // namespace

QString rowDetail(const TrackMap& map) {
    QString text = QString::number(map.sectors.size()) + QStringLiteral(" setores · ") +
                   metres(map.length()) + QStringLiteral(" m");
    if (!map.source.isEmpty()) text += QStringLiteral(" · ") + map.source;
    return text;
}

QList<DatabaseEntry> offered(const QList<DatabaseEntry>& entries) {
    QList<DatabaseEntry> out;
    for (const DatabaseEntry& e : entries) {
        if (!e.fileExists) continue;
        out.append(e);
        // Tested after the append, so the list ends at exactly 200. Entries keep the order they
        // came in: newest first must already hold for the argument, or the limit drops the wrong
        // ones.
        if (out.size() == mostOffered) break;
    }
    return out;
}

QString newName(qsizetype mapsStored) {
    return mapsStored == 0 ? QStringLiteral("Curvas")
                           : QStringLiteral("Mapa ") + QString::number(mapsStored + 1);
}

QString newSource(const DatabaseEntry& entry, std::int64_t lap) {
    return entry.session.fileName + QStringLiteral(" · ") + entry.session.date +
           QStringLiteral(" · volta ") + QString::number(lap);
}

QString deleteTitle(const QString& mapName) {
    return QStringLiteral("Excluir o mapa \"") + mapName + QStringLiteral("\"?");
}

QString sheetId(const DatabaseEntry& entry) {
    return QStringLiteral("escolher-") + entry.deviceID + u'#' + entry.record.session.id();
}

QString sheetId(const TrackMap& map) {
    return QStringLiteral("editar-") + map.id.toString(QUuid::WithoutBraces);
}

std::optional<std::int64_t> suggested(const AnalysisData& data) {
    // One pass keeps two winners, and the strict comparisons leave the earlier lap in place on a
    // tie. Timed laps 1 to 4 of 60, 58, 61 and 61 s leave lap 2 in `any` and lap 3 in `late`; the
    // answer is 3, although lap 2 was faster.
    std::optional<XRKLap> late, any;
    for (const XRKLap& l : data.laps()) {
        if (l.kind != XRKLap::Kind::timed) continue;
        if (!any || l.duration() < any->duration()) any = l;
        if (l.number >= 3 && (!late || l.duration() < late->duration())) late = l;
    }
    if (late) return late->number;
    if (any) return any->number;
    return std::nullopt;
}

std::int64_t initialLap(const AnalysisData& data) {
    if (const auto s = suggested(data)) return *s;
    const std::vector<XRKLap> laps = data.laps();
    return laps.empty() ? 1 : laps.front().number;
}

QString chooserSubtitle(const DashSession& session) {
    return session.fileName + QStringLiteral(" · ") + session.date + u' ' + session.time.left(5) +
           QStringLiteral(" · nas primeiras voltas o GPS ainda está acertando");
}

QString createTitle(std::int64_t lap) {
    return QStringLiteral("Criar mapa com a volta ") + QString::number(lap);
}

QString editorSummary(const TrackMap& map) {
    return metres(map.length()) + QStringLiteral(" m · ") + QString::number(map.sectors.size()) +
           QStringLiteral(" setores");
}

qsizetype idx(double distance, qsizetype points) {
    if (points <= 0) return 0;
    // Compared in floating point first, so no out-of-range value reaches an integer.
    if (!(distance > 0)) return 0;
    // With 1000 points, 998.7 gives 998, while 999 and everything beyond gives 999. A NaN has
    // already left through the negated test above.
    if (distance >= double(points - 1)) return points - 1;
    return qsizetype(distance);
}

double nearest(const MapFit& fit, const LapTrace& trace, QPointF point) {
    const std::size_t n = std::min({trace.x.size(), trace.y.size(), trace.distance.size()});
    double best = std::numeric_limits<double>::infinity();
    std::size_t at = 0;
    // Squared distances in canvas points: the same order as the distances themselves.
    const double ox = fit.offset.width() + (fit.shift.east - fit.minX) * fit.scale - point.x();
    // The fixed part of the projection, worked out once for the loop. Canvas y grows downward, so
    // north is subtracted here and below. It has to agree with MapFit's project(), because click()
    // measures its reach from the projected point found here.
    const double oy = fit.offset.height() + (fit.maxY - fit.shift.north) * fit.scale - point.y();
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = ox + trace.x[i] * fit.scale;
        const double dy = oy - trace.y[i] * fit.scale;
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            at = i;
        }
    }
    // Returns the stored distance, not the index. If no point compares as nearer, as with NaN
    // coordinates, `at` is still 0 and the first point's distance is returned.
    return n == 0 ? 0 : trace.distance[at];
}

// With sectors starting at 0 and 400, 400.4 gives sector 1 and 401 gives none, which leaves
// click() with nothing selected.
std::optional<qsizetype> sectorStartingAt(const TrackMap& map, double d) {
    const auto bounds = map.bounds();
    for (std::size_t i = 0; i < bounds.size(); ++i)
        if (std::abs(bounds[i].first - d) <= 0.5) return qsizetype(i);
    return std::nullopt;
}

void moveDivider(TrackMap& map, qsizetype i, double to) {
    // The last sector's end is no divider, so with five sectors only 0 to 3 are accepted.
    if (i < 0 || std::size_t(i) + 1 >= map.sectors.size()) return;
    // The core clamps against the next sector's stored end; the last sector runs to the length.
    TrackMap held = map;
    // Done on a copy, so the map's own last end stays as stored. With a stored last end of 900 on
    // a 1000 m map, the last divider can still go to 995.
    held.sectors.back().end = held.length();
    held.moveSplit(i, to);
    // Only the moved end is copied back; the next sector needs no change of its own start here.
    map.sectors[std::size_t(i)].end = held.sectors[std::size_t(i)].end;
}

std::optional<QPointF> labelPoint(const MapFit& fit, const LapTrace& trace, const TrackMap& map,
                                  qsizetype sector, const QList<QRectF>& obstacles) {
    const auto bounds = map.bounds();
    if (sector < 0 || std::size_t(sector) >= bounds.size()) return std::nullopt;
    const qsizetype n = qsizetype(std::min(trace.x.size(), trace.y.size()));
    if (n == 0) return std::nullopt;
    const auto place = [&](double d) {
        const auto i = std::size_t(idx(d, n));
        if (auto at = fit.offsetPoint(trace.x[i], trace.y[i], d, trace)) return *at;
        // A line too short to find its bend: the label sits on the line.
        return fit.project(trace.x[i], trace.y[i]);
    };
    // Tests the square around the label, corners included, which is stricter than the round test
    // in labelPoints().
    const auto clear = [&](QPointF at) {
        const QRectF disc(at.x() - labelRadius, at.y() - labelRadius, 2 * labelRadius,
                          2 * labelRadius);
        for (const QRectF& r : obstacles)
            if (r.intersects(disc)) return false;
        return true;
    };
    const auto [from, to] = bounds[std::size_t(sector)];
    const double mid = (from + to) / 2;
    const QPointF middle = place(mid);
    if (obstacles.isEmpty() || clear(middle)) return middle;
    // Outward from the middle, a metre at a time each way, keeping 5 m from the sector's ends.
    for (double step = 1; mid - step >= from + 5 || mid + step <= to - 5; step += 1) {
        // The side toward the sector's start is tried first and wins when both are clear. A sector
        // from 100 to 140 tries 119, 121, 118, 122 and so on, out to 105 and 135; one shorter than
        // 12 m tries nothing and keeps its middle.
        for (const double d : {mid - step, mid + step}) {
            if (d < from + 5 || d > to - 5) continue;
            if (const QPointF at = place(d); clear(at)) return at;
        }
    }
    return middle;
}

std::vector<std::optional<QPointF>> labelPoints(const MapFit& fit, const LapTrace& trace,
                                                const TrackMap& map,
                                                const QList<QRectF>& obstacles) {
    const auto disc = [](QPointF at, double margin) {
        // The margin of 1 used below makes a placed label a square reaching 11 points from its
        // centre, so the centre of a later label found clear is at least 21 points away.
        const double r = labelRadius + margin;
        return QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r);
    };
    // A round label touches a rectangle when the nearest point of the rectangle lies within its
    // radius (the corners of its square do not count).
    const auto touches = [](const QRectF& r, QPointF at) {
        // std::clamp needs its lower bound not above the upper one, so obstacles must not have a
        // negative width or height.
        const double x = std::clamp(at.x(), r.left(), r.right());
        const double y = std::clamp(at.y(), r.top(), r.bottom());
        return std::hypot(at.x() - x, at.y() - y) < labelRadius;
    };
    const auto clear = [&](const QList<QRectF>& taken, QPointF at) {
        return std::none_of(taken.begin(), taken.end(),
                            [&](const QRectF& r) { return touches(r, at); });
    };
    const qsizetype n = qsizetype(std::min(trace.x.size(), trace.y.size()));
    const auto bounds = map.bounds();
    std::vector<std::optional<QPointF>> out;
    // Starts with the panels and grows by each placed label. Earlier labels are never moved for
    // later ones, so the sector order decides who gets the better place.
    QList<QRectF> taken = obstacles;
    for (qsizetype i = 0; i < qsizetype(bounds.size()); ++i) {
        std::optional<QPointF> at = labelPoint(fit, trace, map, i, taken);
        // labelPoint() falls back to the middle without saying so, hence this second test. A
        // middle where only a corner of the label's square met an obstacle passes the round test
        // and stays.
        if (at && !clear(taken, *at) && n > 0) {
            // Outward from the line at the sector's middle, along the label's own direction.
            const double mid = (bounds[std::size_t(i)].first + bounds[std::size_t(i)].second) / 2;
            const auto k = std::size_t(idx(mid, n));
            const QPointF on = fit.project(trace.x[k], trace.y[k]);
            const auto beside = fit.offsetPoint(trace.x[k], trace.y[k], mid, trace);
            if (beside) {
                const QPointF v = *beside - on;
                // The floor keeps the division below from being by zero when the label's place
                // falls on the line itself.
                const double len = std::max(std::hypot(v.x(), v.y()), 0.001);
                for (int step = 1; step <= 8; ++step) {
                    // Each step adds 22 points to the label's own distance from the line: from 14
                    // it tries 36, 58 and so on up to 190. If all eight are taken, the label stays
                    // where labelPoint() put it.
                    const QPointF further = on + v / len * (len + step * (2 * labelRadius + 2));
                    if (clear(taken, further)) {
                        at = further;
                        break;
                    }
                }
            }
        }
        // A small gap between neighbours, so two rings never touch.
        if (at) taken.append(disc(*at, 1));
        // An empty place is stored too, so the index in the result remains the sector's number.
        out.push_back(at);
    }
    return out;
}

QList<qsizetype> sectorPoints(double from, double to, qsizetype points) {
    QList<qsizetype> out;
    if (points <= 0) return out;
    const qsizetype first = idx(from, points);
    const qsizetype last = std::min(idx(to, points), points - 1);
    // From 10 to 16 this gives 10, 12, 14, 16; to 15 it ends at 14. When `from` lies past `to` the
    // list is empty.
    for (qsizetype i = first; i <= last; i += 2) out.append(i);
    return out;
}

// From 1 the steps are 1.5, 2.25, 3.375, about 5.06, 7.59 and 11.39, then 12. The way back from 12
// runs through 8 and 5.33, so it meets other values but also takes seven steps to 1.
double zoomedIn(double zoom) { return std::min(zoom * 1.5, maxZoom); }

// The floor returns exactly 1.0, which MapEditorState::zoomOut() compares against to drop the pan.
double zoomedOut(double zoom) { return std::max(zoom / 1.5, 1.0); }

double nudgeStep(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ShiftModifier | Qt::AltModifier) ? 5.0 : 0.5;
}

QString readout(MapOffset offset) {
    if (offset.east == 0 && offset.north == 0) return QStringLiteral("sem ajuste");
    auto signedText = [](double v) {
        // The plus is decided on the finished text, not on the number, so a direction left at zero
        // beside a moved one reads "+0,0".
        const QString t = Fmt::decimal(v, 1);
        return t.startsWith(u'-') ? t : QStringLiteral("+") + t;
    };
    return QStringLiteral("L ") + signedText(offset.east) + QStringLiteral(" m · N ") +
           signedText(offset.north) + QStringLiteral(" m");
}

}  // namespace zavora::MapRules
