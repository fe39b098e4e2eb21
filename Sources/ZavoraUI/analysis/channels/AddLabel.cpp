// The dashed add button (see AddLabel.h).
#include "ZavoraUI/analysis/channels/AddLabel.h"

#include <QFontMetrics>
#include <QPainter>

#include "ZavoraUI/channelgroups/ChannelLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {
// Paints a dashed button by hand over a base class that supplies the click, keyboard and focus
// behaviour. Size and painting measure the title in the same font, so the width asked for always
// holds the plus, the gap and the whole text.
QFont titleFont() { return Fonts::sans(Fonts::label, QFont::DemiBold); }
}  // namespace

AddLabel::AddLabel(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AddLabel::sizeHint() const {
    // Icon 12, gap 6 and 24 for the two sides together: a title 60 px wide asks for 102 by 34.
    return {QFontMetrics(titleFont()).horizontalAdvance(text()) + 12 + 6 + 24, 34};
}

QSize AddLabel::minimumSizeHint() const { return sizeHint(); }

void AddLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    QColor dash = Palette::orange();
    dash.setAlphaF(0.6f);
    QPen pen(dash, 1);
    pen.setDashPattern({4, 3});
    p.setPen(pen);
    p.setBrush(isDown() ? QColor(242, 107, 29, 30) : QColor(Qt::transparent));
    // The half-pixel inset keeps the 1 px outline wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const QFont f = titleFont();
    const int tw = QFontMetrics(f).horizontalAdvance(text());
    // In a width of 200, a title of 60 puts the plus at 61 and the text at 79.
    const double x = (width() - (12 + 6 + tw)) / 2.0;
    Icons::paint(p, QRectF(x, (height() - 12) / 2.0, 12, 12), QStringLiteral("plus"),
                 Palette::orange());
    p.setFont(f);
    p.setPen(pal.dark ? Palette::orange() : pal.link());
    p.drawText(QRectF(x + 18, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) ChannelLook::focusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), pal);
}

}  // namespace zavora
