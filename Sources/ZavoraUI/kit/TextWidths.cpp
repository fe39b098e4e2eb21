// The sets live in a QObject child of the application object, so that their fonts and metrics
// are released while the font system still exists (a static would outlive it).
#include "ZavoraUI/kit/TextWidths.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QPointer>
#include <QTextLayout>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "ZavoraUI/kit/Fonts.h"

namespace zavora {

namespace {

class Sets : public QObject {
public:
    using QObject::QObject;
    std::unordered_map<QString, std::unique_ptr<TextWidths>> byFont;  // by QFont::key()
};

QPointer<Sets> sets;

// Printable Latin-1: no controls, no soft hyphen (drawn only where a line breaks).
bool latin1(char16_t c) { return (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff && c != 0xad); }

// Whether `font` is drawn in one of the program's own faces, as it is, with nothing added
// between its characters.
bool ownFace(const QFont& font) {
    if (font.capitalization() != QFont::MixedCase || font.letterSpacing() != 0 ||
        font.wordSpacing() != 0)
        return false;
    const QString family = QFontInfo(font).family();
    return (family == Fonts::sansFamily && Fonts::known(Fonts::sansFamily)) ||
           (family == Fonts::monoFamily && Fonts::known(Fonts::monoFamily));
}

// The glyphs `text` is shaped into in `font`.
qsizetype glyphCount(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype n = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) n += run.glyphIndexes().size();
    return n;
}

}  // namespace

TextWidths::TextWidths(const QFont& font)
    : m_font(font), m_metrics(font), m_summable(ownFace(font)) {
    m_advances.fill(-1);
}

TextWidths::~TextWidths() = default;

TextWidths& TextWidths::of(const QFont& font) {
    if (!sets) sets = new Sets(QCoreApplication::instance());
    std::unique_ptr<TextWidths>& set = sets->byFont[font.key()];
    if (!set) set = std::make_unique<TextWidths>(font);
    return *set;
}

double TextWidths::advance(char16_t c) {
    double& w = m_advances[c];
    if (w < 0) w = m_metrics.horizontalAdvance(QString(QChar(c)));
    return w;
}

double TextWidths::kerning(char16_t a, char16_t b) {
    auto& row = m_kernings[a];
    if (!row) {
        row = std::make_unique<std::array<double, 256>>();
        row->fill(std::numeric_limits<double>::quiet_NaN());
    }
    double& k = (*row)[b];
    if (std::isnan(k)) {
        const QChar pair[] = {QChar(a), QChar(b)};
        const QString text(pair, 2);
        k = glyphCount(text, m_font) == 2
                ? m_metrics.horizontalAdvance(text) - advance(a) - advance(b)
                : std::numeric_limits<double>::infinity();
    }
    return k;
}

std::optional<double> TextWidths::summed(const QString& text) {
    if (!m_summable) return std::nullopt;
    const auto* c = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i)
        if (!latin1(c[i])) return std::nullopt;
    double w = 0;
    for (qsizetype i = 0; i < n; ++i) {
        w += advance(c[i]);
        if (i + 1 < n) {
            const double k = kerning(c[i], c[i + 1]);
            if (std::isinf(k)) return std::nullopt;
            w += k;
        }
    }
    return w;
}

double TextWidths::width(const QString& text) {
    const auto known = m_known.constFind(text);
    if (known != m_known.cend()) return *known;
    if (m_known.size() >= limit) m_known.clear();
    const auto sum = summed(text);
    const double w = sum ? *sum : m_metrics.horizontalAdvance(text);
    m_known.insert(text, w);
    return w;
}

}  // namespace zavora
