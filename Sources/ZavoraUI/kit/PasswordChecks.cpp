// Painting of the rule row; each rule is a 12 px round tick, 4 px, then its title. The accessible
// description reads every rule with "sim" or "não", since the ticks are only drawn.
#include "ZavoraUI/kit/PasswordChecks.h"

#include <QPainter>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {
constexpr int tickSide = 12;
constexpr int tickGap = 4;
// Also the gap sizeHint counts between rules, so measuring and painting must both use it.
constexpr int spacing = 12;

// sizeHint measures with this font and paintEvent draws with it; if the two differed, the last
// title could be cut off.
QFont rowFont() { return Fonts::sans(Fonts::small, QFont::Medium); }
}  // namespace

PasswordChecks::PasswordChecks(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Regras da senha"));
    // Fills the accessible description before any caller hands in flags, with all three rules read
    // as "não".
    setFlags({});
}

const std::array<QString, 3>& PasswordChecks::titles() {
    static const std::array<QString, 3> t = {QStringLiteral("8 ou mais"), QStringLiteral("letras"),
                                             QStringLiteral("números")};
    return t;
}

// The order length, letters, digits must match titles(), here and in paintEvent, because the
// arrays are paired by index alone.
void PasswordChecks::setFlags(Flags flags) {
    m_flags = flags;
    const std::array<bool, 3> on = {flags.length, flags.letters, flags.digits};
    QStringList parts;
    for (int i = 0; i < 3; ++i) {
        parts.append(titles()[i] + (on[i] ? QStringLiteral(": sim") : QStringLiteral(": não")));
    }
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
    update();
}

QSize PasswordChecks::sizeHint() const {
    const QFontMetrics fm(rowFont());
    int width = 0;
    for (const QString& t : titles()) width += tickSide + tickGap + fm.horizontalAdvance(t);
    // Three rules have two gaps between them, hence 2 * spacing. The height is the larger of text
    // and tick plus 2 px: a 14 px font gives 16.
    return {width + 2 * spacing, std::max(fm.height(), tickSide) + 2};
}

void PasswordChecks::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette pal = Palette::of(this);
    const QFont font = rowFont();
    const QFontMetrics fm(font);
    p.setFont(font);
    const std::array<bool, 3> on = {m_flags.length, m_flags.letters, m_flags.digits};
    double x = 0;
    const double mid = height() / 2.0;
    for (int i = 0; i < 3; ++i) {
        const QColor color = on[i] ? pal.green() : pal.secondaryText();
        // Centred on the widget's height: at 16 px, mid is 8 and the 12 px tick runs from 2 to 14.
        Paint::tick(p, QRectF(x, mid - tickSide / 2.0, tickSide, tickSide), on[i], color);
        x += tickSide + tickGap;
        p.setPen(color);
        const int w = fm.horizontalAdvance(titles()[i]);
        // The extra pixel only gives the text room; x advances by w alone, so the total stays
        // equal to sizeHint.
        p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, titles()[i]);
        x += w + spacing;
    }
}

}  // namespace zavora
