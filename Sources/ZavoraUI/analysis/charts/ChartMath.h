// The pure arithmetic of the charts card: the plot frame and its mappings, the visible stretch of
// the shared axis, the value range and ticks of a chart, the sample lookup at an axis position,
// the nearest curve to the pointer, the thinning of a curve to about two points per pixel, the
// chart heights of the list, and the texts the card reads out. The widgets draw what these give;
// the tables in tests/ui/analysis_charts pin the rules down.
//
// Every chart, the corner ruler and the axis labels start `margin` pixels from the card's left
// edge, so curves, ruler blocks, note pins and tick labels line up. Values that are absent or not
// finite are never drawn, never looked up and never shape a range; a stretch that is empty or not
// finite falls back to a sane one, so no mapping divides by zero.
#pragma once

#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "analysis/model/AnalysisRecords.h"
#include "analysis/model/LapKey.h"

namespace zavora {

struct LapTrace;

namespace ChartMath {

inline constexpr double margin = 74;  // left margin of every chart: y labels and title
inline constexpr double minPaneHeight = 96;

using Values = std::vector<std::optional<double>>;

// One shown lap of one chart: its axis positions and the channel's value at each trace point.
struct Series {
    LapKey k;
    std::vector<double> x;
    Values v;
};

// A chart's frame: its size, the visible axis stretch and the value stretch.
struct Frame {
    double width = 0;
    double height = 0;
    double xLo = 0, xHi = 1;
    double yLo = 0, yHi = 1;

    double plotWidth() const { return width - margin; }
    // Horizontal position of an axis value, vertical position of a channel value, axis value
    // under a horizontal position.
    double X(double x) const;
    double Y(double v) const;
    double A(double p) const;
    double clampAxis(double x) const;
};

// The visible stretch: the zoom range, or 0 … the upper end of the full range; a range that is
// empty or not finite counts as none.
AxisRange visible(const std::optional<AxisRange>& range, const AxisRange& full);

// The value stretch over the visible samples (bounds included): comparison channels include
// zero, a flat or empty stretch (narrower than a millionth of its values, or of 1) is widened by
// 1 each way, then 8 % is added on each side.
std::pair<double, double> yRange(const std::vector<Series>& series, double xLo, double xHi,
                                 bool comparison);
// The y ticks (none for "phase") and the step between the first two (1 with fewer).
std::vector<double> yTicks(const QString& id, double yLo, double yHi);
std::vector<double> xTicks(double xLo, double xHi);
double stepOf(const std::vector<double>& ticks);

// The sample at or just after `at` (no interpolation); none for an empty list, a value that is
// absent or not finite, and a position outside the series (before its first position or after
// the last one that has a value): a lap whose line starts at 700 m has no value at 79 m, rather
// than its first one.
std::optional<double> valueAt(const std::vector<double>& x, const Values& v, double at);
// The lap whose value at `x` lies vertically nearest to `y`; the earlier series on ties.
std::optional<LapKey> nearest(const std::vector<Series>& series, double x, double y,
                              const Frame& frame);

// The indices of a curve that are drawn: the visible ones plus one beyond each end, every
// `step`-th of them so that about two points fall on each pixel of plot width.
struct Stretch {
    qsizetype start = 0;
    qsizetype end = -1;  // inclusive; below start: nothing to draw
    qsizetype step = 1;
    bool empty() const { return end < start; }
};
Stretch thin(const std::vector<double>& x, double xLo, double xHi, double plotWidth);

// Chart heights in a list of `count` charts with `available` height (1-px dividers between):
// shared out, never below 96; the list scrolls when they do not fit.
double paneHeight(int count, double available);
bool listScrolls(int count, double height, double available);

// The legend moves to the left once the cursor reaches the middle of the visible stretch.
bool legendLeft(const std::optional<double>& cursor, double xLo, double xHi);
// The legend's box: `lines` rows of `rowH` with 1 px between them and 4 px above and below, in
// `columns` columns 12 px apart; a row is a swatch of 9, the label, value and unit columns, 5 px
// apart, and the box keeps 6 px inside its sides. It stands 6 px from the top and 6 px from the
// plot's left edge or from the chart's right edge.
inline constexpr double legendColumnGap = 12;
QRectF legendBox(std::size_t lines, double rowH, double labelW, double valueW, double unitW,
                 bool left, double width, std::size_t columns = 1);
// The four places of the legend's box on a chart of `width` and `height`: 6 px in from the top
// or the bottom, and from the plot's left edge or the chart's right edge.
enum class Corner { TopRight, TopLeft, BottomRight, BottomLeft };
inline constexpr Corner corners[] = {Corner::TopRight, Corner::TopLeft, Corner::BottomRight,
                                     Corner::BottomLeft};
QRectF placed(const QRectF& box, Corner corner, double width, double height);
// How many of a chart's drawn trace points (those `thin` keeps) lie in `box`.
std::size_t covered(const std::vector<Series>& series, const Frame& frame, const QRectF& box);
// What the legend would hide in one corner: the cursor's line, and how many trace points.
struct CornerCost {
    bool cursor = false;
    std::size_t points = 0;
};
// Where the legend stands: of the corners that leave the cursor's line free (all of them where
// none does), the one that covers the fewest trace points; among equals the side away from the
// cursor (`left` from `legendLeft`), then the top. `costs` in the order of `corners`.
Corner legendCorner(const CornerCost (&costs)[4], bool left);
// How a chart of `width` and `height` shows the legend of `rows` laps, so that it leaves most of
// the plot free (two thirds of its width at most, a longer column a third of its area): with the
// lap labels wherever a column with them fits
// across (only a chart too narrow for one leaves them out, the swatch telling the lap); in one
// column where it fits in half the height; else side by side in columns; else in one longer
// column, with the names or else without (and without the units, which the chart's title gives,
// where even that is too wide), where that covers no more than a third of the plot and stays
// inside it (a low or narrow chart); else, on a chart a single line high, in columns
// without the names; and where nothing of that fits, the laps that fit and a last line that says
// how many are left out ("+2"), so the legend never drops a lap silently. A label width of 0 in
// `legendBox` leaves the label column out.
struct LegendFit {
    std::size_t rows = 0;     // laps listed
    std::size_t more = 0;     // laps left out, told on a line of their own
    std::size_t columns = 1;  // the laps listed, top to bottom, then the next column
    bool labels = true;
    bool units = true;
    // Lines per column, the count of the laps left out included.
    std::size_t lines() const {
        if (more > 0) return rows + 1;
        return columns > 1 ? (rows + columns - 1) / columns : rows;
    }
};
// The text of the line that tells how many laps the legend leaves out.
QString legendMore(std::size_t more);
LegendFit legendFit(std::size_t rows, double rowH, double labelW, double valueW, double unitW,
                    double width, double height);
// What the cursor's line and lap markers cover on a chart with the cursor at horizontal position
// `x`: the markers' 18 px on each side and a pixel more for antialiasing, the chart's whole
// height, never outside the plot. Empty without a position.
QRect cursorBand(const std::optional<double>& x, const Frame& frame);

// The header's read-out at the cursor on the reference lap: its lap time, three spaces, its
// distance with one decimal and " [m]"; none without a cursor, a reference trace or points.
std::optional<QString> readout(const std::optional<double>& cursor, const LapTrace* reference,
                               const std::vector<double>& referenceAxis, bool byTime);
// Index of axis value `at` on a lap: by time on the trace, else on its distance axis (clamped).
qsizetype indexOn(const LapTrace& trace, const std::vector<double>& axis, double at, bool byTime);

// The cursor a hover at horizontal position `p` sets: none in the left margin or while a video
// plays, else the axis value there clamped to the visible stretch.
std::optional<double> hoverCursor(double p, const Frame& frame, bool videoPlaying);

// The zoom selection of a drag from `start` to `now` (horizontal positions), and whether ending
// it zooms: a selection wider than 1 % of the visible stretch.
AxisRange zoomSelection(double start, double now, const Frame& frame);
bool zoomTakes(const std::optional<AxisRange>& selection, double xLo, double xHi);

// The channels a chart card shows, in its stored order: those the open sessions offer, and a
// lap-comparison channel ("delta"…) only while two or more laps are selected.
QStringList chartIDs(const QStringList& cardChannels, const QList<AnalysisChannel>& offered,
                     qsizetype selectedCount, const QSet<QString>& comparisons);

// The chart title: name and unit ("Name [unit]"), or the name alone when the full title would
// need shrinking; `scale` shrinks what is left to fit the chart height less 8.
struct Title {
    QString text;
    double scale = 1;
};
Title title(const QString& name, const QString& unit, double height, double fullWidth,
            double nameWidth);

}  // namespace ChartMath

}  // namespace zavora
