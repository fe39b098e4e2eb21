// The gauges drawn over the onboard picture: the lap clock and the difference to the reference at
// the top left (on a dark backing), the track outline with the kart's position at the top right,
// speed, engine speed and the estimated pedals (on one dark backing) and the acceleration (its
// figure on another) along the bottom, and an engine speed bar on the bottom edge. Everything
// scales with the picture's width (factor f: the width over 300, kept within 0.72 … 1.9). The
// overlay takes no input.
//
// The numbers, colours and geometry are free functions with table tests; `paint` only draws what
// they give. It is called for every frame while a video plays, so it builds nothing it can
// avoid: the outline uses every fourth trace point, texts are drawn straight with fonts made once
// per size.
#pragma once

#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

#include "analysis/model/OnboardRecords.h"

class QPainter;

namespace zavora {

struct LapTrace;

namespace OnboardOverlay {

// The fixed colours: the brake fill, the throttle on (and a delta not above 0), a delta above 0.
QColor red();
QColor green();
QColor lightRed();

double factor(double width);
// The lap clock and the delta: 13f, and never under 11 px, the least they stay readable at over a
// moving picture. They sit on a dark backing (`backing`, 55 % black) whose box is `topBacking`:
// the texts' box (from their top-left corner `at`, `width` by `height`) grown by 4f at the sides
// and 2f above and below.
double topSize(double f);
// A unit beside a value of `valueSize` px ("km/h", "rpm", "g"): 0.6 of it, never under 10 px.
double unitSize(double valueSize);
QColor backing();
QRectF topBacking(QPointF at, double width, double height, double f);
// The shade behind the bottom row (speed, rpm, brake, throttle or g shown) and the one behind the
// top row (lap or delta shown).
bool lowerShade(const OnboardStatSet& stats);
bool upperShade(const OnboardStatSet& stats);

// Speed rounded half away from zero, or "—" without a value.
QString speedText(std::optional<double> speed);
QString rpmText(double rpm);
// "%+.2f" with a decimal comma, and its colour.
QString deltaText(double delta);
QColor deltaColor(double delta);
// The length of (lat, lon), a missing part counting as 0, "%.1f" with a decimal comma.
QString gText(std::optional<double> lat, std::optional<double> lon);
// The part of the brake bar filled: nothing below 0.2 g of braking, full at the session's
// strongest braking.
double brakeFraction(std::optional<double> lon, double scaleBrake);
// The throttle lights while accelerating by more than 0.05 g.
bool throttleOn(std::optional<double> lon);
// Where the acceleration dot sits, as a part of the circle's radius on each axis: left for a
// positive lateral acceleration, down while accelerating, up while braking.
QPointF dotOffset(std::optional<double> lat, std::optional<double> lon, double scaleG);
// The part of the width the engine speed bar fills.
double rpmFraction(double rpm, double scaleRpm);

// The track outline in an area of `size` (its origin at the top left): every fourth point of the
// trace turned by `rotation` degrees (clockwise), fitted against the right edge and centred
// vertically, and the position marker at trace point `index` (the last point beyond it). Empty
// for a trace of fewer than three points.
struct Outline {
    QPolygonF path;
    std::optional<QPointF> marker;
};
Outline outline(const LapTrace& trace, double rotation, QSizeF size, qsizetype index);

struct Input {
    std::shared_ptr<const LapTrace> trace;  // the lap's trace, for the outline
    OnboardValues values;
    OnboardStatSet stats;
    OnboardScale scale;
    double rotation = 0;
};

// Draws the gauges over the picture occupying `rect`.
void paint(QPainter& painter, const QRectF& rect, const Input& input);

}  // namespace OnboardOverlay
}  // namespace zavora
