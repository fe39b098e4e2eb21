// The gauge overlay (see OnboardOverlay.h). Sizes are in pixels of the picture; every length is a
// multiple of the factor f. Texts get a one-pixel dark shadow so that white figures stay readable
// over a bright sky or a white kerb.
#include "ZavoraUI/analysis/onboard/OnboardOverlay.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/LapTrace.h"

namespace zavora::OnboardOverlay {

namespace {

// The format must take exactly one double. The text is cut at 47 characters, and where the C
// locale already writes a comma the replace finds nothing and the result is the same.
QString withComma(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text).replace(u'.', u',');
}

// Fonts by pixel size, made once: figures in Plex Mono (digits of equal width, so a changing
// number does not shake), units in Plex Sans.
const QFont& font(int px, bool figure) {
    // The two caches keep every size asked for and drop none. A returned reference holds until the
    // next insert into the same cache, since a growing QHash may move its entries; the callers
    // here use it at once.
    static QHash<int, QFont> figures;
    static QHash<int, QFont> units;
    QHash<int, QFont>& cache = figure ? figures : units;
    auto it = cache.find(px);
    if (it == cache.end())
        it = cache.insert(px, figure ? Fonts::mono(px, QFont::DemiBold)
                                     : Fonts::sans(px, QFont::Medium));
    return *it;
}

// Rounds to whole pixels, so that nearby sizes share a font (17 × 0.72 = 12.24 gives 12). It never
// goes below 1, as a font's pixel size must be above zero.
int px(double size) { return std::max(1, int(std::lround(size))); }

const QColor shadow(0, 0, 0, 200);

// The shadow goes first so that the text covers it. The caller must have set the font; the pen is
// left in the text's colour.
void text(QPainter& p, QPointF baseline, const QString& s, const QColor& color) {
    p.setPen(shadow);
    p.drawText(baseline + QPointF(0, 1), s);
    p.setPen(color);
    p.drawText(baseline, s);
}

// A value with its unit, laid out on one baseline with 2 px between them.
struct Number {
    QString value;
    QString unit;
    double size = 11;
    QColor color = Qt::white;

    const QFont& valueFont() const { return font(px(size), true); }
    const QFont& unitFont() const { return font(px(unitSize(size)), false); }
    // Must use the same 2 px gap as `draw`: `paint` sizes the backing and moves to the next gauge
    // by this width.
    double width() const {
        double w = QFontMetricsF(valueFont()).horizontalAdvance(value);
        if (!unit.isEmpty()) w += 2 + QFontMetricsF(unitFont()).horizontalAdvance(unit);
        return w;
    }
    double ascent() const { return QFontMetricsF(valueFont()).ascent(); }
    double descent() const { return QFontMetricsF(valueFont()).descent(); }
    void draw(QPainter& p, QPointF baseline) const {
        p.setFont(valueFont());
        text(p, baseline, value, color);
        if (unit.isEmpty()) return;
        const double x = QFontMetricsF(valueFont()).horizontalAdvance(value) + 2;
        // The unit takes the value's colour at 75 % opacity, so it stays behind the figure
        // whatever colour that has.
        QColor dim = color;
        dim.setAlphaF(0.75);
        p.setFont(unitFont());
        text(p, baseline + QPointF(x, 0), unit, dim);
    }
};

void capsule(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

}  // namespace

QColor red() { return QColor::fromRgbF(1.0f, 0.36f, 0.32f); }
QColor green() { return QColor::fromRgbF(0.38f, 0.92f, 0.52f); }
QColor lightRed() { return QColor::fromRgbF(1.0f, 0.55f, 0.5f); }

// A picture 300 px wide gives 1. Below 216 px the factor stays at 0.72 and above 570 px at 1.9.
double factor(double width) { return std::clamp(width / 300.0, 0.72, 1.9); }

double topSize(double f) { return std::max(13 * f, 11.0); }

// The floor takes over for values under about 16.7 px: a 17 px speed gets a unit of 10.2, while an
// 11 px engine speed would get 6.6 and is raised to 10.
double unitSize(double valueSize) { return std::max(valueSize * 0.6, 10.0); }

QColor backing() { return QColor(0, 0, 0, qRound(0.55 * 255)); }

// With f = 1, a 50 by 15 text box at (7, 5) becomes a 58 by 19 box at (3, 3).
QRectF topBacking(QPointF at, double width, double height, double f) {
    return QRectF(at.x() - 4 * f, at.y() - 2 * f, width + 8 * f, height + 4 * f);
}

// Asks which gauges are chosen, not whether they have a value: the shade stays while a chosen
// engine speed has no reading.
bool lowerShade(const OnboardStatSet& s) {
    return s.contains(OnboardStat::speed) || s.contains(OnboardStat::rpm) ||
           s.contains(OnboardStat::brake) || s.contains(OnboardStat::throttle) ||
           s.contains(OnboardStat::g);
}

bool upperShade(const OnboardStatSet& s) {
    return s.contains(OnboardStat::lap) || s.contains(OnboardStat::delta);
}

// NaN and infinity count as missing, because `llround` has no defined result for them.
QString speedText(std::optional<double> speed) {
    if (!speed || !std::isfinite(*speed)) return QStringLiteral("\u2014");
    return QString::number(std::llround(*speed));
}

QString rpmText(double rpm) { return QString::number(std::llround(rpm)); }

QString deltaText(double delta) { return withComma("%+.2f", delta); }

// Judged on the unrounded difference: 0.004 reads "+0,00" in light red, while exactly 0 reads the
// same in green.
QColor deltaColor(double delta) { return delta > 0 ? lightRed() : green(); }

QString gText(std::optional<double> lat, std::optional<double> lon) {
    return withComma("%.1f", std::hypot(lat.value_or(0), lon.value_or(0)));
}

// Braking is a negative `lon`. With a scale of 1.2, -0.7 gives (-0.2 + 0.7) / 1.0 = 0.5. The
// divisor is kept at 0.1 or more, so a session with hardly any braking divides neither by zero nor
// by a negative number. NaN is caught first because clamp would let it through.
double brakeFraction(std::optional<double> lon, double scaleBrake) {
    if (!lon) return 0;
    const double f = (-0.2 - *lon) / std::max(scaleBrake - 0.2, 0.1);
    return std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
}

bool throttleOn(std::optional<double> lon) { return lon && *lon > 0.05; }

// With a scale of 2, lat 1 and lon -1 give (-0.5, -0.5), which is left and up, as y grows
// downwards. Each axis is clamped by itself, and 0 / 0 from a zero scale counts as the centre.
QPointF dotOffset(std::optional<double> lat, std::optional<double> lon, double scaleG) {
    const auto part = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -1.0, 1.0); };
    return {part(-lat.value_or(0) / scaleG), part(lon.value_or(0) / scaleG)};
}

// 9000 on a scale of 12000 gives 0.75; 0 / 0 counts as an empty bar.
double rpmFraction(double rpm, double scaleRpm) {
    const double f = rpm / scaleRpm;
    return std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
}

Outline outline(const LapTrace& trace, double rotation, QSizeF size, qsizetype index) {
    Outline out;
    // The shorter of the two channels sets the length, so that neither is read past its end.
    const std::size_t n = std::min(trace.x.size(), trace.y.size());
    if (n < 3) return out;
    const double theta = rotation * M_PI / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // Turns the point and flips y, since the trace's y points up and the picture's points down.
    // The point (0, 1) becomes (0, -1), up, at 0 degrees and (1, 0), right, at 90.
    const auto turn = [&](std::size_t i) {
        return QPointF(trace.x[i] * c + trace.y[i] * s, trace.x[i] * s - trace.y[i] * c);
    };
    QPolygonF turned;
    for (std::size_t i = 0; i < n; i += 4) turned.append(turn(i));
    double minX = turned[0].x(), maxX = minX, minY = turned[0].y(), maxY = minY;
    for (const QPointF& q : turned) {
        minX = std::min(minX, q.x());
        maxX = std::max(maxX, q.x());
        minY = std::min(minY, q.y());
        maxY = std::max(maxY, q.y());
    }
    const double w = size.width();
    const double h = size.height();
    // The smaller ratio keeps the track's proportions. In a 40 by 40 area a track of 700 by 350
    // allows 0.05 and 0.1, so 0.05 is taken. The 5 px leave 2.5 on each side for the line, and an
    // extent under 1 counts as 1 so that a flat trace does not divide by zero.
    const double k = std::min((w - 5) / std::max(maxX - minX, 1.0), (h - 5) / std::max(maxY - minY, 1.0));
    const auto place = [&](QPointF q) {
        return QPointF(w - 2.5 - (maxX - q.x()) * k, h / 2 + (q.y() - (minY + maxY) / 2) * k);
    };
    for (const QPointF& q : turned) out.path.append(place(q));
    // The negative index is raised to 0 before the cast, which would otherwise turn it into a huge
    // number. The marker uses the exact trace point, even one the path skips.
    const std::size_t at = std::min<std::size_t>(std::size_t(std::max<qsizetype>(index, 0)), n - 1);
    out.marker = place(turn(at));
    return out;
}

void paint(QPainter& p, const QRectF& r, const Input& in) {
    const OnboardStatSet& st = in.stats;
    const OnboardValues& v = in.values;
    const double f = factor(r.width());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    if (lowerShade(st)) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0.74, QColor(0, 0, 0, 0));
        g.setColorAt(1.0, QColor(0, 0, 0, qRound(0.42 * 255)));
        p.fillRect(r, g);
    }
    if (upperShade(st)) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0.0, QColor(0, 0, 0, qRound(0.40 * 255)));
        g.setColorAt(0.22, QColor(0, 0, 0, 0));
        p.fillRect(r, g);
    }

    // Top row: the lap clock and the delta at the left, on a dark backing that keeps them
    // readable over a bright sky or a white kerb; the outline at the right.
    const double top = r.top() + 5 * f;
    double x = r.left() + 7 * f;
    {
        std::optional<Number> clock;
        std::optional<Number> delta;
        if (st.contains(OnboardStat::lap)) clock = Number{Fmt::lap(v.lapTime), {}, topSize(f)};
        if (st.contains(OnboardStat::delta) && v.delta)
            delta = Number{deltaText(*v.delta), {}, topSize(f), deltaColor(*v.delta)};
        // Clock and delta share one size, so whichever is there gives the height and baseline for
        // both.
        const Number* first = clock ? &*clock : delta ? &*delta : nullptr;
        if (first) {
            double width = 0;
            if (clock) width += clock->width();
            // The 7f gap counts only after a clock and must match the step in x below, or the
            // backing no longer fits the texts.
            if (delta) width += (clock ? 7 * f : 0) + delta->width();
            const QRectF back =
                topBacking(QPointF(x, top), width, first->ascent() + first->descent(), f);
            p.setPen(Qt::NoPen);
            p.setBrush(backing());
            p.drawRoundedRect(back, 3 * f, 3 * f);
            const double baseline = top + first->ascent();
            if (clock) {
                clock->draw(p, {x, baseline});
                x += clock->width() + 7 * f;
            }
            if (delta) delta->draw(p, {x, baseline});
        }
    }
    if (st.contains(OnboardStat::map) && in.trace) {
        const QRectF area(r.right() - 7 * f - 40 * f, top, 40 * f, 40 * f);
        const Outline o = outline(*in.trace, in.rotation, area.size(), v.index);
        if (!o.path.isEmpty()) {
            p.save();
            // The outline's coordinates start at the area's corner; the inner save and restore
            // keep this shift away from the bottom row.
            p.translate(area.topLeft());
            QPen pen(QColor(255, 255, 255, qRound(0.85 * 255)), std::max(f, 1.0));
            pen.setJoinStyle(Qt::RoundJoin);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(shadow, pen.widthF(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolygon(o.path.translated(0, 0.75));
            p.setPen(pen);
            p.drawPolygon(o.path);
            if (o.marker) {
                p.setPen(Qt::NoPen);
                p.setBrush(Palette::orange());
                p.drawEllipse(*o.marker, 2.5 * f, 2.5 * f);
            }
            p.restore();
        }
    }

    // Bottom row, on one baseline: speed, engine speed, pedals; the acceleration meter at the
    // right end.
    const bool showRpm = st.contains(OnboardStat::rpm) && v.rpm;
    const bool pedals = st.contains(OnboardStat::brake) || st.contains(OnboardStat::throttle);
    const bool force = st.contains(OnboardStat::g);
    const Number speed{speedText(v.speed), QStringLiteral("km/h"), 17 * f};
    // Without a reading the text stays empty, as the optional must not be read then.
    const Number rpm{showRpm ? rpmText(*v.rpm) : QString(), QStringLiteral("rpm"), 11 * f};
    const Number g{gText(v.lat, v.lon), QStringLiteral("g"), 10 * f};
    double below = 0;  // how far the row reaches under its baseline
    if (st.contains(OnboardStat::speed)) below = std::max(below, speed.descent());
    if (showRpm) below = std::max(below, rpm.descent());
    // The meter's circle hangs 2f under the baseline. The pedals end above it and need no room
    // here.
    if (force) below = std::max(below, 2 * f);
    const double baseline = r.bottom() - 5 * f - below;
    x = r.left() + 7 * f;
    // Speed, engine speed and the pedals on one dark backing, as the clock: over a bright frame
    // (a white kerb, the sky) white figures on the shade alone vanish.
    {
        const QSizeF bar(16 * f, 2.5 * f);
        double width = 0, ascent = 0, descent = 0;
        // Adds one gauge to the row's box, with 9f before each but the first. At f = 1, widths of
        // 60, 50 and 35 make 60 + 9 + 50 + 9 + 35 = 163. The gaps must match the steps in x where
        // the gauges are drawn.
        const auto add = [&](double w, double up, double down) {
            width += (width > 0 ? 9 * f : 0) + w;
            ascent = std::max(ascent, up);
            descent = std::max(descent, down);
        };
        if (st.contains(OnboardStat::speed)) add(speed.width(), speed.ascent(), speed.descent());
        if (showRpm) add(rpm.width(), rpm.ascent(), rpm.descent());
        if (pedals) {
            const int count =
                int(st.contains(OnboardStat::brake)) + int(st.contains(OnboardStat::throttle));
            add(count * bar.width() + (count - 1) * 3 * f, 2 * f + bar.height(), 0);
        }
        // With the meter alone the width stays 0 and no backing is drawn here; the meter draws its
        // own.
        if (width > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(backing());
            p.drawRoundedRect(topBacking(QPointF(x, baseline - ascent), width, ascent + descent, f),
                              3 * f, 3 * f);
        }
    }
    if (st.contains(OnboardStat::speed)) {
        speed.draw(p, {x, baseline});
        x += speed.width() + 9 * f;
    }
    if (showRpm) {
        rpm.draw(p, {x, baseline});
        x += rpm.width() + 9 * f;
    }
    if (pedals) {
        const QSizeF bar(16 * f, 2.5 * f);
        const double y = baseline - 2 * f - bar.height();
        if (st.contains(OnboardStat::brake)) {
            const QRectF back(QPointF(x, y), bar);
            capsule(p, back, QColor(255, 255, 255, qRound(0.3 * 255)));
            const double fill = brakeFraction(v.lon, in.scale.brake);
            if (fill > 0) capsule(p, QRectF(back.topLeft(), QSizeF(bar.width() * fill, bar.height())), red());
            // Moves on only when the brake is shown, so a throttle without it takes the first
            // place.
            x += bar.width() + 3 * f;
        }
        if (st.contains(OnboardStat::throttle))
            capsule(p, QRectF(QPointF(x, y), bar),
                    throttleOn(v.lon) ? green() : QColor(255, 255, 255, qRound(0.3 * 255)));
    }
    if (force) {
        const double side = 24 * f;
        const QRectF circle(r.right() - 7 * f - side, baseline + 2 * f - side, side, side);
        const double middle = circle.center().y();
        // Ends the figure 4f before the circle and centres its box on the circle's middle: with an
        // ascent of 10 and a descent of 3 the baseline lies 3.5 lower, and the box reaches 6.5
        // both ways.
        const QPointF at(circle.left() - 4 * f - g.width(),
                         middle + (g.ascent() - g.descent()) / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(backing());
        p.drawRoundedRect(topBacking(QPointF(at.x(), at.y() - g.ascent()), g.width(),
                                     g.ascent() + g.descent(), f),
                          3 * f, 3 * f);
        g.draw(p, at);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, qRound(0.55 * 255)), 1));
        // Drawn half a pixel inside, so that the 1 px line does not reach past the circle's box.
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        const QPointF d = dotOffset(v.lat, v.lon, in.scale.g);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::orange());
        // 12f is the radius of the 24f circle, which turns the parts from `dotOffset` into pixels.
        p.drawEllipse(circle.center() + QPointF(d.x() * 12 * f, d.y() * 12 * f), 2.5 * f, 2.5 * f);
    }
    if (showRpm) {
        // The bar is 2 px high at every picture size; it does not follow f.
        p.fillRect(QRectF(r.left(), r.bottom() - 2, r.width() * rpmFraction(*v.rpm, in.scale.rpm), 2),
                   Palette::orange());
    }
    p.restore();
}

}  // namespace zavora::OnboardOverlay
