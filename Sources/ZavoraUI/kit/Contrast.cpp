// The WCAG 2 formulas: channels linearised from sRGB, luminance weighted 0.2126 / 0.7152 /
// 0.0722, ratio (L1 + 0.05) / (L2 + 0.05).
#include "ZavoraUI/kit/Contrast.h"

#include <algorithm>
#include <cmath>

namespace zavora::Contrast {

namespace {
// Undoes the sRGB curve for one channel from 0 to 1: 0.5 becomes (0.555 / 1.055)^2.4, about 0.214.
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Straight blend of the encoded channels, a at t = 0 and b at t = 1. Alpha is not carried over, so
// the result is opaque.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
}  // namespace

QColor darkText() { return QColor(0x1C, 0x1C, 0x1C); }

double luminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double needed(int pixelSize) { return pixelSize < 14 ? 4.5 : 3.0; }

// The alpha of `top` is the blend weight, while that of `bottom` is ignored; `readable` therefore
// lays its backdrop on white before using it here.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    QColor out = mix(bottom.toRgb(), top.toRgb(), a);
    out.setAlpha(255);
    return out;
}

QColor textOn(const QColor& fill, int pixelSize) {
    const QColor solid = over(fill, Qt::white);
    const QColor white(Qt::white);
    const double onWhite = ratio(white, solid);
    if (onWhite >= needed(pixelSize)) return white;
    return ratio(darkText(), solid) > onWhite ? darkText() : white;
}

QColor readable(const QColor& text, const QColor& backdrop, int pixelSize) {
    const QColor base = over(backdrop, Qt::white);
    const QColor start = over(text, base);
    const double want = needed(pixelSize);
    if (ratio(start, base) >= want) return start;
    // Black and white contrast equally with a backdrop of luminance about 0.179, since (L + 0.05)²
    // = 1.05 × 0.05. Splitting at 0.18 picks the stronger end: there black gives 0.23 / 0.05 =
    // 4.6, enough for small text.
    const QColor goal = luminance(base) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 1; step <= 20; ++step) {
        const QColor c = mix(start, goal, step * 0.05);
        if (ratio(c, base) >= want) return c;
    }
    // Step 20 already tries the goal itself, so this only catches a rounding shortfall.
    return goal;
}

}  // namespace zavora::Contrast
