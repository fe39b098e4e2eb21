// The plot layer of one chart, drawn with QPainter in two parts:
//   - the still part (grid with value labels, the axis line, the rotated title, the zero line of
//     comparison channels, the phase bands of the "phase" channel, one curve per shown lap, the
//     reference lap's last and thicker), which the pane keeps in an image until the laps, their
//     colours, the visible stretch, the size or the appearance change;
//   - the moving part (the zoom band, the cursor line and one marker per lap), drawn over that
//     image on every paint, so moving the cursor never redraws a curve.
// Curves visit only the visible samples plus one on each side, thinned to about two points per
// pixel; an absent or non-finite value breaks the line. Everything right of the margin is clipped
// to the plot.
#pragma once

#include <QColor>
#include <QString>
#include <optional>
#include <vector>

#include "ZavoraUI/analysis/charts/ChartMath.h"

class QPainter;

namespace zavora::PlotPainter {

struct Input {
    QString id, name, unit;
    bool comparison = false;  // the channel compares laps: a zero line is drawn
    bool dark = false;
    const std::vector<ChartMath::Series>* series = nullptr;
    std::vector<QColor> colors;  // one per series
    std::optional<LapKey> reference;
    ChartMath::Frame frame;
    std::vector<double> yTicks, xTicks;
    double yStep = 1;
};

void drawStill(QPainter& p, const Input& in);
void drawMoving(QPainter& p, const Input& in, const std::optional<AxisRange>& zoomSelection,
                const std::optional<double>& cursor);
// The phase bands and lap strips of the "phase" channel.
void drawPhases(QPainter& p, const Input& in);

}  // namespace zavora::PlotPainter
