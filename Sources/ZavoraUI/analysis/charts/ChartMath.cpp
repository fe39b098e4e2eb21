// The arithmetic of the charts card (see header).
#include "ZavoraUI/analysis/charts/ChartMath.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "analysis/AnalysisData.h"
#include "analysis/AnalysisFormat.h"
#include "analysis/LapTrace.h"
#include "ZavoraUI/kit/Fmt.h"

namespace zavora::ChartMath {

namespace {
// Tests presence before the number, so a caller may dereference right after a true result.
bool finite(const std::optional<double>& v) { return v && std::isfinite(*v); }
}  // namespace

// Axis values outside the stretch are not clamped and land outside the plot. With a width of 474
// (plot 400) and a stretch of 0 to 1000, 250 maps to 74 + 0.25 * 400 = 174.
double Frame::X(double x) const {
    const double span = xHi - xLo;
    return margin + (span > 0 ? (x - xLo) / span : 0) * plotWidth();
}

// Widget y grows downwards, so yLo sits at `height` and yHi at 0; an empty span puts every value
// at the bottom.
double Frame::Y(double v) const {
    const double span = yHi - yLo;
    return height - (span > 0 ? (v - yLo) / span : 0) * height;
}

// The inverse of X, likewise unclamped: a position inside the left margin gives a value below xLo,
// which callers must clamp if they need to stay within the stretch.
double Frame::A(double p) const {
    const double w = plotWidth();
    return xLo + (w > 0 ? (p - margin) / w : 0) * (xHi - xLo);
}

double Frame::clampAxis(double x) const {
    // NaN would pass through std::clamp unchanged because its comparisons all fail, so it is
    // caught first.
    if (std::isnan(x)) return xLo;
    return std::clamp(x, xLo, xHi);
}

AxisRange visible(const std::optional<AxisRange>& range, const AxisRange& full) {
    if (range && std::isfinite(range->lower) && std::isfinite(range->upper) &&
        range->upper > range->lower)
        return *range;
    // The lower end of `full` is not used; the unzoomed stretch starts at 0.
    const double upper = std::isfinite(full.upper) && full.upper > 0 ? full.upper : 1;
    return {0, upper};
}

std::pair<double, double> yRange(const std::vector<Series>& series, double xLo, double xHi,
                                 bool comparison) {
    double lo = 0, hi = 0;
    // Tells "no sample yet" from a real 0; without it the initial zeros would pull 0 into the
    // range of a channel that runs from 80 to 90.
    bool any = false;
    for (const Series& s : series) {
        const std::size_t n = std::min(s.x.size(), s.v.size());
        for (std::size_t j = 0; j < n; ++j) {
            // The negated form also skips a NaN position, which fails both comparisons.
            if (!(s.x[j] >= xLo && s.x[j] <= xHi) || !finite(s.v[j])) continue;
            const double v = *s.v[j];
            if (!any) {
                lo = hi = v;
                any = true;
            } else {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    if (!any) {
        lo = 0;
        hi = 1;
    }
    // Runs before the flat test, so a comparison channel that is 0 throughout is still widened and
    // gets its zero line in the middle.
    if (comparison) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    // A stretch narrower than a millionth of its values (or of 1) is the recorder's rounding,
    // not a signal: its labels could not tell the ticks apart, so it is drawn flat.
    if (hi - lo < 1e-6 * std::max({1.0, std::abs(lo), std::abs(hi)})) {
        // A constant 50 becomes 49 to 51, and the padding of 0.16 then makes it 48.84 to 51.16.
        lo -= 1;
        hi += 1;
    }
    const double pad = (hi - lo) * 0.08;
    return {lo - pad, hi + pad};
}

std::vector<double> yTicks(const QString& id, double yLo, double yHi) {
    if (id == QLatin1String("phase")) return {};
    return AnalysisFormat::ticks(yLo, yHi, 4);
}

std::vector<double> xTicks(double xLo, double xHi) { return AnalysisFormat::ticks(xLo, xHi, 6); }

double stepOf(const std::vector<double>& ticks) {
    return ticks.size() >= 2 ? ticks[1] - ticks[0] : 1;
}

std::optional<double> valueAt(const std::vector<double>& x, const Values& v, double at) {
    const qsizetype n = qsizetype(std::min(x.size(), v.size()));
    // The empty test must come first, since front() needs an element. A NaN `at` fails the
    // comparisons and gives none. The upper bound is the last position that has a value slot,
    // which matters when `v` is shorter than `x`.
    if (n <= 0 || !(at >= x.front() && at <= x[std::size_t(n - 1)])) return std::nullopt;
    const qsizetype i = std::min(Telemetry::lowerBound(x, at), n - 1);
    // A gap at the found sample gives none; no neighbour is tried, so the read-out does not borrow
    // a value from elsewhere.
    if (i < 0 || !finite(v[std::size_t(i)])) return std::nullopt;
    return v[std::size_t(i)];
}

// `x` is an axis value but `y` a vertical pixel position, so each lap's value goes through the
// frame before comparing. Laps without a value at `x` are left out.
std::optional<LapKey> nearest(const std::vector<Series>& series, double x, double y,
                              const Frame& frame) {
    std::optional<LapKey> best;
    double bestDistance = 0;
    for (const Series& s : series) {
        const std::optional<double> v = valueAt(s.x, s.v, x);
        if (!v) continue;
        const double d = std::abs(frame.Y(*v) - y);
        if (!best || d < bestDistance) {
            best = s.k;
            bestDistance = d;
        }
    }
    return best;
}

Stretch thin(const std::vector<double>& x, double xLo, double xHi, double plotWidth) {
    const qsizetype count = qsizetype(x.size());
    if (count == 0) return {};
    const qsizetype first = Telemetry::lowerBound(x, xLo);
    // One point before the visible ones lets the line run in from the left edge. With positions 0,
    // 10, 20 and so on and xLo = 200, the first visible index is 20 and the start 19. A curve that
    // ends before xLo starts from index 0.
    const qsizetype start = std::max<qsizetype>((first >= count ? 0 : first) - 1, 0);
    // The last index whose value is at most xHi.
    const qsizetype after = qsizetype(std::upper_bound(x.begin(), x.end(), xHi) - x.begin());
    const qsizetype last = after == 0 ? count - 1 : after - 1;
    const qsizetype end = std::min(last + 1, count - 1);
    if (end < start) return {start, end, 1};
    // The floor of 1 keeps the division below valid. A plot 400 px wide has a budget of 800
    // points: 5000 indices give 6.25, cut to a step of 6. As the step is rounded down, somewhat
    // more points than the budget can remain.
    const double budget = std::floor(std::max(2 * (std::isfinite(plotWidth) ? plotWidth : 1), 1.0));
    const qsizetype step = std::max<qsizetype>(1, qsizetype(double(end - start) / budget));
    return {start, end, step};
}

double paneHeight(int count, double available) {
    if (count <= 0) return minPaneHeight;
    // The dividers come off first: 3 charts in 500 px get (500 - 2) / 3 = 166 each.
    return std::max((available - (count - 1)) / count, minPaneHeight);
}

bool listScrolls(int count, double height, double available) {
    return count * height > available + 1;
}

bool legendLeft(const std::optional<double>& cursor, double xLo, double xHi) {
    return cursor && *cursor >= (xLo + xHi) * 0.5;
}

QRectF legendBox(std::size_t lines, double rowH, double labelW, double valueW, double unitW,
                 bool left, double width, std::size_t columns) {
    if (lines == 0 || columns == 0) return {};
    const double n = double(lines);
    const double label = labelW > 0 ? labelW + 5 : 0;
    // Swatch, gap, label with its own gap, value and unit. With a label of 60, a value of 40 and a
    // unit of 20 a column is 139 wide, so the box is 151 wide with one column and 302 with two.
    const double column = 9 + 5 + label + valueW + unitW;
    const double w = 6 + double(columns) * column + double(columns - 1) * legendColumnGap + 6;
    const double h = 4 + n * rowH + (n - 1) * 1 + 4;
    const double x = left ? margin + 6 : width - 6 - w;
    return {x, 6, w, h};
}

// Takes only the size of `box`; its position is ignored.
QRectF placed(const QRectF& box, Corner corner, double width, double height) {
    const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
    const bool bottom = corner == Corner::BottomRight || corner == Corner::BottomLeft;
    const double x = left ? margin + 6 : width - 6 - box.width();
    const double y = bottom ? height - 6 - box.height() : 6;
    return {x, y, box.width(), box.height()};
}

std::size_t covered(const std::vector<Series>& series, const Frame& frame, const QRectF& box) {
    std::size_t n = 0;
    for (const Series& s : series) {
        const Stretch st = thin(s.x, frame.xLo, frame.xHi, frame.plotWidth());
        // `v` may be shorter than `x`, so the end is capped to keep both lookups in bounds.
        const qsizetype last = std::min<qsizetype>(st.end, qsizetype(s.v.size()) - 1);
        for (qsizetype j = st.start; j <= last; j += st.step) {
            if (!finite(s.v[std::size_t(j)])) continue;
            if (box.contains(frame.X(s.x[std::size_t(j)]), frame.Y(*s.v[std::size_t(j)]))) ++n;
        }
    }
    return n;
}

Corner legendCorner(const CornerCost (&costs)[4], bool left) {
    const bool anyFree = std::any_of(std::begin(costs), std::end(costs),
                                     [](const CornerCost& c) { return !c.cursor; });
    // Rank: the cursor's line, the points, the side towards the cursor, the bottom.
    const auto rank = [&](std::size_t i) {
        const Corner c = corners[i];
        const bool onLeft = c == Corner::TopLeft || c == Corner::BottomLeft;
        const bool bottom = c == Corner::BottomRight || c == Corner::BottomLeft;
        // Tuples compare from the left and false sorts before true. Where the cursor blocks all
        // four corners its term is false for each, and the points decide. With `left` false, a
        // free top left and bottom right with 0 points each go to the bottom right, because the
        // side counts before the bottom.
        return std::tuple(anyFree && costs[i].cursor, costs[i].points, onLeft != left, bottom);
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (rank(i) < rank(best)) best = i;
    return corners[best];
}

// Tries the layouts in order of preference and returns at the first that holds every lap; only the
// last step leaves laps out.
LegendFit legendFit(std::size_t rows, double rowH, double labelW, double valueW, double unitW,
                    double width, double height) {
    LegendFit fit;
    fit.rows = rows;
    if (rows == 0) return fit;
    const double plotW = std::max(0.0, width - margin);
    const double roomW = plotW * 2 / 3;
    const auto fits = [&](std::size_t lines, double label, std::size_t columns) {
        // Judges the width alone; height is handled by the number of lines.
        return legendBox(lines, rowH, label, valueW, unitW, false, width, columns).width() <= roomW;
    };
    // The lap names stay while a column of them fits across: nine close colours are no way to
    // tell the laps apart.
    fit.labels = fits(1, labelW, 1);
    const double label = fit.labels ? labelW : 0;
    // Rows of rowH with 1 between them and 4 above and below, below the 6 at the top.
    const double roomH = height / 2 - 6 - 8 + 1;
    const double fitting = rowH > 0 ? std::floor(roomH / (rowH + 1)) : double(rows);
    if (fitting >= double(rows)) return fit;
    // Side by side: as many columns as the lines that fit need.
    const std::size_t lines = std::size_t(std::max(1.0, fitting));
    const std::size_t columns = (rows + lines - 1) / lines;
    if (fits(lines, label, columns)) {
        fit.columns = columns;
        return fit;
    }
    // A longer column, while it covers no more than a third of the plot and stays 6 px inside
    // the chart and the plot: on a low or narrow chart three laps read better than one and a
    // count. With the names where they fit so, else without.
    const auto most = [&](double withLabel, double withUnit) {
        const auto column = [&](std::size_t n) {
            const QRectF box = legendBox(n, rowH, withLabel, valueW, withUnit, false, width);
            return box.width() <= plotW - 12 && box.height() <= height - 12 &&
                   box.width() * box.height() <= plotW * height / 3;
        };
        std::size_t n = 0;
        while (n < rows && column(n + 1)) ++n;
        return n;
    };
    // Tried with the names even if they were ruled out above, as this limit is the plot's width
    // less 12 and a third of its area, not two thirds of the width.
    const std::size_t named = most(labelW, unitW);
    if (named >= rows) {
        fit.labels = true;
        return fit;
    }
    const std::size_t unnamed = most(0, unitW);
    if (unnamed >= rows) {
        fit.labels = false;
        return fit;
    }
    // Narrower still without the units, which the chart's title gives.
    const std::size_t bare = unitW > 0 ? most(0, 0) : unnamed;
    if (bare >= rows) {
        fit.labels = false;
        fit.units = false;
        return fit;
    }
    // A single line leaves no room for the count of the laps left out: the columns without the
    // names, where they fit.
    if (fit.labels && fitting < 2 && fits(lines, 0, columns)) {
        fit.columns = columns;
        fit.labels = false;
        return fit;
    }
    // One line goes to the count of the laps left out; at least one lap keeps its row.
    std::size_t listed = named;
    if (!fit.labels) {
        listed = std::max(unnamed, bare);
        // The units go only if that lists more laps.
        fit.units = unnamed >= bare;
    }
    // With 7 laps, room for 2 lines in half the height and 4 in a longer named column, 3 laps are
    // listed and the last line reads "+4".
    fit.rows = std::size_t(std::max(1.0, std::max(fitting, double(listed)) - 1));
    fit.more = rows - fit.rows;
    return fit;
}

QString legendMore(std::size_t more) { return u'+' + QString::number(more); }

QRect cursorBand(const std::optional<double>& x, const Frame& frame) {
    if (!x || !std::isfinite(*x)) return {};
    const QRect band = QRectF(*x - 19, 0, 38, frame.height).toAlignedRect();
    // Rounds outwards to whole pixels, then cuts at the plot: at x = 80 the band of 61 to 99
    // becomes 74 to 99.
    return band & QRectF(margin, 0, frame.plotWidth(), frame.height).toAlignedRect();
}

qsizetype indexOn(const LapTrace& trace, const std::vector<double>& axis, double at,
                  bool byTime) {
    if (byTime) return trace.indexAtTime(at);
    if (axis.empty()) return 0;
    return std::min(Telemetry::lowerBound(axis, at), qsizetype(axis.size()) - 1);
}

std::optional<QString> readout(const std::optional<double>& cursor, const LapTrace* reference,
                               const std::vector<double>& referenceAxis, bool byTime) {
    if (!cursor || !reference || reference->time.empty() || reference->distance.empty())
        return std::nullopt;
    const qsizetype i = indexOn(*reference, referenceAxis, *cursor, byTime);
    // Time and distance are capped separately, as their lengths may differ; the early return above
    // guarantees that both have an element.
    const std::size_t t = std::size_t(std::min(i, qsizetype(reference->time.size()) - 1));
    const std::size_t d = std::size_t(std::min(i, qsizetype(reference->distance.size()) - 1));
    const double metres = reference->distance[d];
    const QString distance = std::isfinite(metres) ? Fmt::decimal(metres, 1) : Fmt::missing;
    return Fmt::lap(reference->time[t]) + QStringLiteral("   ") + distance +
           QStringLiteral(" [m]");
}

std::optional<double> hoverCursor(double p, const Frame& frame, bool videoPlaying) {
    // The negated comparison also turns away a NaN position.
    if (videoPlaying || !(p >= margin)) return std::nullopt;
    return frame.clampAxis(frame.A(p));
}

AxisRange zoomSelection(double start, double now, const Frame& frame) {
    const double a = frame.A(start), b = frame.A(now);
    return {std::min(a, b), std::max(a, b)};
}

bool zoomTakes(const std::optional<AxisRange>& selection, double xLo, double xHi) {
    // On a stretch of 0 to 5000 the drag must span more than 50, so a plain click does not zoom.
    return selection && selection->upper - selection->lower > (xHi - xLo) * 0.01;
}

QStringList chartIDs(const QStringList& cardChannels, const QList<AnalysisChannel>& offered,
                     qsizetype selectedCount, const QSet<QString>& comparisons) {
    QSet<QString> ids;
    for (const AnalysisChannel& c : offered) ids.insert(c.id);
    QStringList out;
    for (const QString& id : cardChannels)
        if (ids.contains(id) && (selectedCount >= 2 || !comparisons.contains(id))) out.append(id);
    return out;
}

Title title(const QString& name, const QString& unit, double height, double fullWidth,
            double nameWidth) {
    const QString full = unit.isEmpty() ? name : name + QStringLiteral(" [") + unit + u']';
    const double room = height - 8;
    // A height of 108 leaves room for 100: a full title of 125 would need 0.8, so the name alone
    // is used, at full size if it is no wider than 100. Without a unit there is nothing to drop
    // and the text shrinks instead.
    const double s = std::min(1.0, room / std::max(fullWidth, 1.0));
    if (s >= 1 || unit.isEmpty()) return {full, std::max(s, 0.0)};
    return {name, std::clamp(room / std::max(nameWidth, 1.0), 0.0, 1.0)};
}

}  // namespace zavora::ChartMath
