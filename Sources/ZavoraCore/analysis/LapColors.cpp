// The lap colour palette; see LapColors.h.
#include "analysis/LapColors.h"

#include <cmath>
#include <cstdio>

namespace zavora::LapColors {

namespace {

// Hands out fixed palette colours by index and converts between colour texts and components.
// Parsing rejects a malformed text as a whole, while formatting accepts any number and limits it
// first, so a text that parses comes back unchanged except for the case of its letters.
int byte(double component) {
    if (!(component > 0)) return 0;  // negatives and NaN
    if (component > 1) component = 1;
    return static_cast<int>(std::round(component * 255.0));
}

}  // namespace

const QStringList& all() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList palette = [] {
        const QStringList large = {"#F26B1D", "#4FA1FF", "#B07DFF",
                                   "#3DC7C7", "#E8C447", "#FF73B3"};
        const QStringList small = {"#D11F3D", "#85D133", "#1F8F5C",
                                   "#996642", "#9EA1A6", "#B8249E"};
        return large + small;
    }();
    return palette;
}

QString at(qint64 index) {
    const qint64 n = all().size();
    // The remainder of a negative number is negative in C++: for -1 and 12 colours it is -1, plus
    // 12 gives 11. The second modulo brings 12 + 12 % 12 back to 0.
    const qint64 i = ((index % n) + n) % n;
    return all().at(static_cast<qsizetype>(i));
}

std::optional<LapRgb> components(const QString& text) {
    if (text.size() != 7 || text.at(0) != u'#') return std::nullopt;
    unsigned value = 0;
    for (qsizetype i = 1; i < 7; ++i) {
        const char16_t c = text.at(i).unicode();
        unsigned d = 0;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + d;
    }
    return LapRgb{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
                  (value & 0xFF) / 255.0};
}

QString hex(double red, double green, double blue) {
    // Room for "#", six digits and the closing zero; `byte` keeps each part within two digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
    return QString::fromLatin1(buf);
}

}  // namespace zavora::LapColors
