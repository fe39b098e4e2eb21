// The widths of texts in one font, each distinct text shaped once. A table that widens a column
// whose texts would be cut needs the width of its widest text, and goes through every cell of
// its rows whenever its content changes (a keystroke in the search, a library change) or its
// columns are laid out again (every resize of the view). Shaping a text costs microseconds, and
// the same texts (a driver's name, a lap time, a file name) come back on every change: so each is
// measured the first time it is seen and looked up after that.
//
//     TextWidths& widths = TextWidths::of(Fonts::sans(Fonts::body));  // once per column
//     for (const QString& t : texts) widest = std::max(widest, widths.width(t));
//
// The widths are QFontMetricsF::horizontalAdvance's, exactly. One set per font for the program,
// owned by the application object (gone with it); GUI thread only. A set that has kept
// `limit` texts forgets them all and starts again, so a long session's memory stays bounded.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <algorithm>

namespace zavora {

class TextWidths {
public:
    static constexpr qsizetype limit = 200'000;

    explicit TextWidths(const QFont& font);

    // The set of `font`, made on first use.
    static TextWidths& of(const QFont& font);

    const QFont& font() const { return m_font; }
    // QFontMetricsF::horizontalAdvance(text) in the font.
    double width(const QString& text);
    // The widest of `texts` (0 for none).
    template <class Texts>
    double widest(const Texts& texts) {
        double out = 0;
        for (const QString& t : texts) out = std::max(out, width(t));
        return out;
    }

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    QHash<QString, double> m_known;
};

}  // namespace zavora
