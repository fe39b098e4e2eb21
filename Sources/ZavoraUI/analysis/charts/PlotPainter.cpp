// Drawing of a chart's plot layer (see header).
#include "ZavoraUI/analysis/charts/PlotPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPaintDevice>
#include <QPainterPath>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "ZavoraUI/kit/Fmt.h"
#include "analysis/AnalysisFormat.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora::PlotPainter {

namespace {

using ChartMath::margin;

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

QPen gridPen(const QColor& c) {
    QPen pen(c, 0.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({2 / 0.5, 3 / 0.5});  // 2 on, 3 off, in units of the pen width
    return pen;
}

bool finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

void drawCurve(QPainter& p, const ChartMath::Series& s, const ChartMath::Frame& f,
               const QColor& color, double width) {
    const ChartMath::Stretch st = ChartMath::thin(s.x, f.xLo, f.xHi, f.plotWidth());
    if (st.empty()) return;
    // Separate segments with square ends, which overlap where they meet: the stroker fills each
    // one as a small quadrilateral, where a polyline of thousands of points (or a painter path)
    // makes it fill one long outline that crosses itself at every turn, several times slower.
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QVector<QLineF> segments;
    segments.reserve((st.end - st.start) / st.step + 1);
    std::optional<QPointF> previous;
    for (qsizetype i = st.start; i <= st.end; i += st.step) {
        if (std::size_t(i) >= s.v.size()) continue;
        const auto& v = s.v[std::size_t(i)];
        if (!finite(v)) {
            previous.reset();
            continue;
        }
        const QPointF point(f.X(s.x[std::size_t(i)]), f.Y(*v));
        if (previous) segments.append(QLineF(*previous, point));
        previous = point;
    }
    if (!segments.isEmpty()) p.drawLines(segments);
}

}  // namespace

void drawStill(QPainter& p, const Input& in) {
    const Palette palette{in.dark};
    const ChartMath::Frame& f = in.frame;
    const double W = f.plotWidth(), H = f.height;
    if (W <= 0 || H <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor primary = palette.primaryText();
    const QColor secondary = palette.secondaryText();

    // 1. Value grid and labels.
    QFont labelFont = Fonts::mono(10);
    p.setFont(labelFont);
    const QFontMetricsF fm(labelFont);
    // Labels by the tick rule; when its decimals cannot tell two ticks apart (a step under
    // 0,001), as many decimals as the step needs, up to six (narrower steps are noise).
    QStringList labels;
    for (double t : in.yTicks) labels.append(Fmt::tick(t, in.yStep));
    if (QSet<QString>(labels.begin(), labels.end()).size() < labels.size() && in.yStep > 0) {
        const int decimals = std::clamp(int(std::ceil(-std::log10(in.yStep))), 0, 6);
        labels.clear();
        for (double t : in.yTicks) labels.append(AnalysisFormat::fixed(t, decimals));
    }
    for (std::size_t k = 0; k < in.yTicks.size(); ++k) {
        const double t = in.yTicks[k];
        const double y = f.Y(t);
        p.setPen(gridPen(alpha(primary, 0.18)));
        p.drawLine(QPointF(margin, y), QPointF(margin + W, y));
        if (y > 8 && y < H - 8) {
            const QString& text = labels[qsizetype(k)];
            const double w = fm.horizontalAdvance(text);
            p.setPen(secondary);
            p.drawText(QRectF(69 - w - 1, y - fm.height() / 2, w + 2, fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }
    // 2. Axis grid.
    p.setPen(gridPen(alpha(primary, 0.12)));
    for (double t : in.xTicks) {
        const double x = f.X(t);
        p.drawLine(QPointF(x, 0), QPointF(x, H));
    }
    // 3. Axis line.
    p.setPen(QPen(in.dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26), 1));
    p.drawLine(QPointF(margin, 0), QPointF(margin, H));
    // 4. Title, reading from bottom to top, losing its unit before it shrinks.
    const QFont titleFont = Fonts::sans(11, QFont::Medium);
    const QFontMetricsF tm(titleFont);
    const QString full =
        in.unit.isEmpty() ? in.name : in.name + QStringLiteral(" [") + in.unit + u']';
    const ChartMath::Title title = ChartMath::title(in.name, in.unit, H, tm.horizontalAdvance(full),
                                                    tm.horizontalAdvance(in.name));
    if (title.scale > 0) {
        p.save();
        p.setFont(titleFont);
        p.setPen(secondary);
        p.translate(11, H * 0.5);
        p.rotate(-90);
        p.scale(title.scale, title.scale);
        const double w = tm.horizontalAdvance(title.text);
        p.drawText(QRectF(-w / 2 - 1, -tm.height() / 2, w + 2, tm.height()), Qt::AlignCenter,
                   title.text);
        p.restore();
    }
    // 5. Zero line of comparison channels.
    if (in.comparison) {
        const double y = f.Y(0);
        p.setPen(QPen(alpha(primary, 0.45), 0.8));
        p.drawLine(QPointF(margin, y), QPointF(margin + W, y));
    }
    // 6. Clip to the plot.
    p.setClipRect(QRectF(margin, 0, W, H));
    if (!in.series) {
        p.restore();
        return;
    }
    // 7. Phase bands; 8. curves, the reference lap's last and thicker.
    if (in.id == QLatin1String("phase")) {
        drawPhases(p, in);
    } else {
        const auto& series = *in.series;
        std::optional<std::size_t> ref;
        for (std::size_t i = 0; i < series.size(); ++i) {
            if (in.reference && series[i].k == *in.reference) {
                ref = i;
                continue;
            }
            drawCurve(p, series[i], f, in.colors.at(i), 1.3);
        }
        if (ref) drawCurve(p, series[*ref], f, in.colors.at(*ref), 1.6);
    }
    p.restore();
}

void drawPhases(QPainter& p, const Input& in) {
    const auto& series = *in.series;
    const ChartMath::Frame& f = in.frame;
    if (series.empty()) return;
    const double r = f.height / double(series.size());
    const double b = std::max(r - 11, 3.0);
    const Palette palette{in.dark};
    const QColor red = alpha(palette.red(), 0.75), green = alpha(palette.green(), 0.75),
                 yellow = alpha(QColor(0xF5, 0xC5, 0x18), 0.75);
    p.setPen(Qt::NoPen);
    for (std::size_t l = 0; l < series.size(); ++l) {
        const ChartMath::Series& s = series[l];
        const double top = double(l) * r;
        const std::size_t count = std::min(s.x.size(), s.v.size());
        const auto same = [](const std::optional<double>& a, const std::optional<double>& c) {
            if (!a || !c) return !a && !c;
            return *a == *c;
        };
        for (std::size_t i = 0; i < count;) {
            std::size_t j = i + 1;
            while (j < count && same(s.v[j], s.v[i])) ++j;
            const std::size_t e = std::min(j, count - 1);
            const auto& v = s.v[i];
            if (v && std::isfinite(*v) && s.x[i] <= f.xHi && s.x[e] >= f.xLo) {
                const double x0 = f.X(s.x[i]);
                const double w = std::max(f.X(s.x[e]) - x0, 0.5);
                p.setBrush(*v < 0 ? red : (*v > 0 ? green : yellow));
                p.drawRect(QRectF(x0, top + 7, w, b));
            }
            i = j;
        }
        p.setBrush(in.colors.at(l));
        p.drawRect(QRectF(margin, top + 3, 4000, 3));
    }
}

void drawMoving(QPainter& p, const Input& in, const std::optional<AxisRange>& zoomSelection,
                const std::optional<double>& cursor) {
    const ChartMath::Frame& f = in.frame;
    const double W = f.plotWidth(), H = f.height;
    if (W <= 0 || H <= 0) return;
    // Everything here is a rectangle along the axes, cut to the plot by hand. On a whole pixel
    // ratio each is filled on whole device pixels with the painter in device units, which it
    // does as a plain fill: a clip over the repainted region, an antialiased edge or a stroke
    // wider than a device pixel would cost more than the rest of a cursor move.
    const QRectF plot(margin, 0, W, H);
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1;
    const bool whole = ratio == std::floor(ratio);
    p.save();
    if (whole) {
        p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio), true);
        p.setRenderHint(QPainter::Antialiasing, false);
    } else {
        p.setRenderHint(QPainter::Antialiasing, true);
    }
    const auto fill = [&](const QRectF& r, const QColor& color) {
        const QRectF cut = r & plot;
        if (cut.isEmpty()) return;
        if (!whole) {
            p.fillRect(cut, color);
            return;
        }
        const int x0 = int(std::lround(cut.left() * ratio)), y0 = int(std::lround(cut.top() * ratio));
        const int x1 = std::max(x0 + 1, int(std::lround(cut.right() * ratio)));
        const int y1 = std::max(y0 + 1, int(std::lround(cut.bottom() * ratio)));
        p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), color);
    };
    if (zoomSelection) {
        const double x0 = f.X(zoomSelection->lower), x1 = f.X(zoomSelection->upper);
        fill(QRectF(x0, 0, x1 - x0, H).normalized(), alpha(Palette::orange(), 0.15));
    }
    if (cursor && std::isfinite(*cursor) && *cursor >= f.xLo && *cursor <= f.xHi) {
        const Palette palette{in.dark};
        const double x = f.X(*cursor);
        fill(QRectF(x - 0.5, 0, 1, H), alpha(palette.primaryText(), 0.85));
        if (in.series && in.id != QLatin1String("phase")) {
            for (std::size_t i = 0; i < in.series->size(); ++i) {
                const ChartMath::Series& s = (*in.series)[i];
                const auto v = ChartMath::valueAt(s.x, s.v, *cursor);
                if (!v) continue;
                fill(QRectF(x - 18, f.Y(*v) - 0.75, 36, 1.5), in.colors.at(i));
            }
        }
    }
    p.restore();
}

}  // namespace zavora::PlotPainter
