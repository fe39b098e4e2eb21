// Icon button painting: a faint rounded hover or pressed background behind the tinted icon, and
// the focus ring (an outline, so focus never looks like the accent of a checked button).
#include "ZavoraUI/kit/IconButton.h"

#include <QPainter>

#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

IconButton::IconButton(const QString& symbol, const QString& help, QWidget* parent)
    : HoverButton(parent), m_symbol(symbol) {
    setHelp(help);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    Look::pressOnEnter(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}

void IconButton::setHelp(const QString& help) {
    setToolTip(help);
    setAccessibleName(help);
}

void IconButton::setIconSize(int px) {
    m_px = px;
    updateGeometry();
    update();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    if ((hovered() || isDown()) && isEnabled()) {
        QColor back = pal.primaryText();
        back.setAlphaF(isDown() ? 0.12f : 0.06f);
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QColor tint = isChecked() ? Palette::orange() : pal.secondaryText();
    if (!isEnabled()) tint.setAlphaF(tint.alphaF() * 0.5f);
    const QRectF area(rect().center().x() - m_px / 2.0 + 0.5,
                      rect().center().y() - m_px / 2.0 + 0.5, m_px, m_px);
    Icons::paint(p, area, m_symbol, tint);
    if (hasFocus() && isEnabled()) Paint::focusRing(p, QRectF(rect()), 5, pal);
}

}  // namespace zavora
