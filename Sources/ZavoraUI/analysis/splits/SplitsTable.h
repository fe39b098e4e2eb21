// What the splits card shows, decided outside the widget: the column names ("Curva 12" heads its
// column "C12"), the table geometry (a 140-point lap column and equal columns of at least 60),
// the heat of a cell, the texts of times and differences, and the rows themselves, built from the
// model's split laps and the engine's split reports: per session its title (with two sessions),
// its laps, then the theoretical, rolling and deviation rows; with two sessions a last row of the
// theoretical best over both.
//
// The table is built once per model change (`SplitsTable::build`) and the card only paints it,
// so a repaint never recomputes a report. Texts that come from files (sector and driver names)
// are carried as plain text.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "analysis/SplitReport.h"
#include "analysis/model/LapKey.h"

namespace zavora {

class AnalysisState;

namespace SplitsRules {

inline constexpr double lapColumn = 140;
inline constexpr double minColumn = 60;
inline constexpr double rowHeight = 24;

// "Curva 3" → "C3"; any other name unchanged.
QString columnName(const QString& segmentName);

struct Geometry {
    double contentWidth = 0;  // W
    double column = 0;        // w
    bool scrolls = false;     // horizontally
};
// With n sector columns: W = offered, or 60 × (n + 2) + 140 when the offered width is not
// larger; w = (W − 140) / (n + 2); scrolling when offered + 1 < W.
Geometry geometry(double offered, int sectors);

// Opacity of the green behind a cell: 0 when the lap does not count; 0.55 when best; 0.3 ahead
// of the best; else fading from 0.30 to 0.03 as d reaches `scale` behind the best.
double heatOpacity(double d, double scale, bool best, bool counts);

// The text of a sector cell: in difference mode (with a report that has the sector) the
// difference to the sector's best ("0,000" when equal or rounding to zero), else the lap-time
// text.
QString sectorText(double x, int sector, const SplitReport* report, bool delta);
// A standard deviation: three decimals, decimal comma, no sign; "—" without a value.
QString deviationText(std::optional<double> value);
// The help of the rolling row.
QString rollingHelp(const SplitReport::Rolling& rolling, const QStringList& names);

}  // namespace SplitsRules

struct SplitCell {
    QString text;
    bool bold = false;
    double heat = 0;     // opacity of the green behind it (0: none)
    int sector = -1;     // a clickable sector cell (zooms the charts to that sector)
    bool secondary = false;
};

struct SplitRow {
    enum class Kind { title, lap, line, total, deviation, gap };
    Kind kind = Kind::lap;
    QString title;  // session title, summary title
    QString help;
    // Lap rows
    LapKey key;
    std::int64_t number = 0;
    bool hasSplits = false;
    bool counted = false;
    bool ignored = false;
    bool shown = false;
    bool best = false;
    bool reference = false;
    QColor dot;
    // Time, one per sector column, difference.
    std::vector<SplitCell> cells;

    double height() const;
};

struct SplitsTable {
    QStringList names;      // column names
    QStringList fullNames;  // the segments' own names (header help)
    std::vector<SplitRow> rows;
    bool delta = false;

    static SplitsTable build(AnalysisState& state, bool delta);
    double height() const;
};

}  // namespace zavora
