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
// A table's first build still meets thousands of texts never seen (5,000 file names, dates and
// lap times), most of them Latin-1 characters side by side. In the program's own faces (IBM Plex
// Sans and Mono) such a text is drawn as each character's advance, plus, for a pair the font
// kerns, the pair's kerning, which does not depend on what stands around the pair (Plex kerns by
// pairs only, moving the first character's advance). So a text of Latin-1 characters is its
// characters' widths and its pairs' kernings added up: each character and each pair is measured
// once, by shaping it alone. A pair the font draws as one glyph (a ligature, "fi") sends the text
// to shaping, as does any character beyond Latin-1 and any other face.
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
#include <array>
#include <memory>
#include <optional>

namespace zavora {

class TextWidths {
public:
    static constexpr qsizetype limit = 200'000;

    explicit TextWidths(const QFont& font);
    ~TextWidths();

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
    // `text` as its characters' advances and its pairs' kernings added up; none when a
    // character is beyond Latin-1, a pair is drawn as one glyph, or the face is not the
    // program's own.
    std::optional<double> summed(const QString& text);
    double advance(char16_t c);
    // The kerning of `a` before `b`; infinite when the pair is not two glyphs side by side.
    double kerning(char16_t a, char16_t b);

    QFont m_font;
    QFontMetricsF m_metrics;
    QHash<QString, double> m_known;
    bool m_summable = false;
    std::array<double, 256> m_advances;  // negative: not measured yet
    // Per first character, the kerning before each second one (NaN: not measured yet); a row
    // is made when its first character is first met in a pair.
    std::array<std::unique_ptr<std::array<double, 256>>, 256> m_kernings;
};

}  // namespace zavora
