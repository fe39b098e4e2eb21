// The lap colour palette and the text form of lap colours. Every lap of the analysis is drawn in
// a palette colour (its index taken modulo the palette size) or in a colour the user picked.
// Colours travel as "#" and six upper-case hexadecimal digits of sRGB red, green and blue; the
// screens turn a text into a drawing colour with `components` (none for a text that does not
// parse, which the caller draws in its own fallback) and a picked colour back into text with
// `hex`. This layer has no GUI types: components are plain numbers in 0 … 1.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zavora {

struct LapRgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const LapRgb&) const = default;
};

namespace LapColors {

// The twelve palette colours in order: indices 0 to 5 are the picker's first row, 6 to 11 its
// second.
const QStringList& all();
// The palette colour of an index, for any integer (a negative index counts from the end).
QString at(qint64 index);
// The components of a colour text: exactly "#" and six hexadecimal digits of either case.
std::optional<LapRgb> components(const QString& text);
// The colour text of sRGB components: each limited to 0 … 1 (not a number counts as 0), times
// 255, rounded halves away from zero; "#%02X%02X%02X".
QString hex(double red, double green, double blue);

}  // namespace LapColors

}  // namespace zavora
