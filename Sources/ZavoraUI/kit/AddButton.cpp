// The sidebar's add button (see AddButton.h).
#include "ZavoraUI/kit/AddButton.h"

#include <QPainter>

#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

AddButton::AddButton(const QString& title, QWidget* parent) : HoverButton(parent) {
    setText(title);
    setAccessibleName(title);
    setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
    // Tab reaches the button but a click does not give it focus, so clicking does not bring up the
    // focus ring.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AddButton::sizeHint() const {
    // Icon 12, gap 6 and 24 to spare at the sides: a title 100 px wide asks for 142.
    return {fontMetrics().horizontalAdvance(text()) + 12 + 6 + 24, 34};
}

QSize AddButton::minimumSizeHint() const { return {80, 34}; }

void AddButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    // The 1 px inset keeps the antialiased outline from being cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hovered() || isDown()) {
        QColor fill = Palette::orange();
        fill.setAlphaF(isDown() ? 0.16f : 0.08f);
        CardLook::paintItem(p, box, fill);
    }
    QColor line = Palette::orange();
    line.setAlphaF(0.6f);
    QPen pen(line, 1, Qt::DashLine);
    // Dash lengths count in pen widths, so this 1 px pen draws 4 px and skips 3.
    pen.setDashPattern({4, 3});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, CardLook::groupRadius, CardLook::groupRadius);
    const QColor ink = pal.link();
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const double total = 12 + 6 + textWidth;
    // Centres icon and title as one block: at width 200 with an 80 px title, total is 98, the icon
    // starts at 51 and the title at 69.
    const double x = (width() - total) / 2.0;
    Icons::paint(p, QRectF(x, (height() - 12) / 2.0, 12, 12), QStringLiteral("plus"), ink);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(x + 18, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
    // Drawn last so that it lies over the dashes; it takes the full rectangle because `paintFocus`
    // insets the ring itself.
    if (hasFocus()) CardLook::paintFocus(p, QRectF(rect()), CardLook::groupRadius);
}

}  // namespace zavora
