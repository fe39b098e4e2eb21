// Link painting. The text keeps 6 px of room left and right and 4 px above and below, where the
// focus ring is drawn.
#include "ZavoraUI/kit/LinkButton.h"

#include <QPainter>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

LinkButton::LinkButton(const QString& title, QWidget* parent) : HoverButton(parent) {
    setText(title);
    setFont(Fonts::sans(Fonts::label, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    Look::pressOnEnter(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 2 * padX, fm.height() + 2 * padY};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont f = font();
    f.setUnderline(hovered() || hasFocus());
    p.setFont(f);
    const Palette pal = Palette::of(this);
    p.setPen(isEnabled() ? pal.link() : pal.secondaryText());
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus() && isEnabled()) Paint::focusRing(p, QRectF(rect()), 4, pal);
}

}  // namespace zavora
