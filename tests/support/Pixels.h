// Counting pixels of a picture that are near a colour (each channel within `tolerance`), for the
// widget tests that check what a control draws: a focus ring, a fill.
#pragma once

#include <QColor>
#include <QImage>
#include <QTableView>
#include <algorithm>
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

// The share of a table row's top edge, from `fromX` to the viewport's right edge, drawn in
// `colour` (its first two pixel lines): about 1 for a row ringed in it, about 0 for another.
inline double rowTopShare(const QTableView& table, int row, int fromX, const QColor& colour) {
    const QImage image = table.viewport()->grab().toImage();
    const int y = table.rowViewportPosition(row);
    const auto near = [&](int x, int yy) {
        if (yy < 0 || yy >= image.height()) return false;
        const QColor c = image.pixelColor(x, yy);
        return std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
               std::abs(c.blue() - colour.blue()) < 24;
    };
    int n = 0, all = 0;
    for (int x = std::max(0, fromX); x < image.width() - 4; ++x, ++all)
        n += near(x, y) || near(x, y + 1);
    return all ? double(n) / all : 0.0;
}

}  // namespace velmora_test
