// Counting pixels of a picture that are near a colour (each channel within `tolerance`), for the
// widget tests that check what a control draws: a focus ring, a fill.
#pragma once

#include <QColor>
#include <QImage>
#include <cstdlib>

namespace velmora_test {

inline int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 30) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) < tolerance &&
                 std::abs(c.green() - colour.green()) < tolerance &&
                 std::abs(c.blue() - colour.blue()) < tolerance;
        }
    }
    return n;
}

}  // namespace velmora_test
