// Pill geometry: the icon is as tall as the font's cap height plus a pixel, 4 px before the text.
#include "ZavoraUI/kit/Pill.h"

#include <QAccessible>
#include <QPainter>

#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {
constexpr int padX = 10;
constexpr int padY = 3;
constexpr int iconGap = 4;
constexpr int iconSide = 12;
}  // namespace

Pill::Pill(QString text, QColor color, bool solid, QString icon, QWidget* parent)
    : QWidget(parent),
      m_text(std::move(text)),
      m_color(std::move(color)),
      m_solid(solid),
      m_icon(std::move(icon)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

void Pill::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // The accessible name was copied from the text at construction, so it has to be renewed with
    // it.
    setAccessibleName(m_text);
    changed();
}

// Colour and solidity don't enter sizeFor, so a repaint is enough; text and icon do, and go
// through changed().
void Pill::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void Pill::setSolid(bool solid) {
    if (solid == m_solid) return;
    m_solid = solid;
    update();
}

void Pill::setIcon(const QString& icon) {
    if (icon == m_icon) return;
    m_icon = icon;
    changed();
}

void Pill::changed() {
    // The size policy is fixed, so a layout must be told to read sizeHint again; otherwise the
    // pill would keep its old width.
    updateGeometry();
    update();
}

QFont Pill::font() { return Fonts::sans(Fonts::label, QFont::DemiBold); }

QSize Pill::sizeFor(const QString& text, bool withIcon) {
    const QFontMetrics fm(font());
    int width = fm.horizontalAdvance(text) + 2 * padX;
    // The gap is dropped when there is no text. An icon alone takes 20 + 12 = 32 px; with a 40 px
    // text the pill is 20 + 40 + 16 = 76 px wide.
    if (withIcon) width += iconSide + (text.isEmpty() ? 0 : iconGap);
    return {width, fm.height() + 2 * padY};
}

QColor Pill::foreground(const QColor& color, bool solid, const QColor& backdrop) {
    if (solid) return Contrast::textOn(color, Fonts::label);
    const QColor under = backdrop.isValid() ? backdrop : Palette::current().card();
    // The tint is translucent, so contrast is measured against what is actually seen: the tint
    // laid over the backdrop.
    return Contrast::readable(color, Contrast::over(background(color, false), under), Fonts::label);
}

QColor Pill::background(const QColor& color, bool solid) {
    if (solid) return color;
    QColor c = color;
    // Replaces whatever alpha the colour already had rather than multiplying it.
    c.setAlphaF(0.18f);
    return c;
}

QRect Pill::paint(QPainter& painter, const QPoint& topLeft, const QString& text,
                  const QColor& color, bool solid, const QString& icon) {
    const QRect box(topLeft, sizeFor(text, !icon.isEmpty()));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background(color, solid));
    painter.drawRoundedRect(QRectF(box), 3, 3);
    // The cast gives null when the painter draws on something other than a widget, such as a
    // pixmap.
    const auto* widget = dynamic_cast<const QWidget*>(painter.device());
    const QColor fg = foreground(color, solid, Palette::of(widget).card());
    int x = box.left() + padX;
    if (!icon.isEmpty()) {
        Icons::paint(painter,
                     QRectF(x, box.center().y() - iconSide / 2.0 + 0.5, iconSide, iconSide), icon,
                     fg);
        x += iconSide + iconGap;
    }
    painter.setFont(font());
    painter.setPen(fg);
    // The rectangle runs on into the right padding, so the text has spare room: a 40 px text in a
    // 60 px box gets 49 px.
    painter.drawText(QRect(x, box.top(), box.right() - x, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
    return box;
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize size = sizeHint();
    // Drawn at its hinted size even if the widget is larger, at the left and centred vertically: a
    // 20 px pill in a 30 px widget starts at y 5.
    paint(painter, QPoint(0, (height() - size.height()) / 2), m_text, m_color, m_solid, m_icon);
}

}  // namespace zavora
