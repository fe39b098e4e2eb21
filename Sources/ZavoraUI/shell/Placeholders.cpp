// The placeholders of tabs without a screen.
#include "ZavoraUI/shell/Placeholders.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

SidebarPlaceholder::SidebarPlaceholder(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    auto* label = new QLabel(QStringLiteral("Em breve"), this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::sans(Fonts::bodyLarge));
    label->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label);
    // The stretch takes the height left over, which keeps the label at the top.
    column->addStretch(1);
}

DetailPlaceholder::DetailPlaceholder(MainTab tab, QWidget* parent) : QWidget(parent), m_tab(tab) {
    // The texts are painted, not held in child labels, so the accessible name is what carries them
    // to a screen reader.
    setAccessibleName(heading(tab) + QStringLiteral(". ") + message);
    setFocusPolicy(Qt::NoFocus);
}

QString DetailPlaceholder::heading(MainTab tab) {
    return MainTabs::title(tab) + QStringLiteral(": em breve");
}

// Icon, title and message are stacked as one block, centred vertically. With a title height of 30
// and a body height of 18 the total is 140, so in a 600-pixel-high widget the icon starts at 230,
// the title at 308 and the message at 352.
void DetailPlaceholder::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = Fonts::sans(Fonts::heading1, QFont::Bold);
    const QFont bodyFont = Fonts::sans(15);
    const int iconSize = 64;
    const int titleH = QFontMetrics(titleFont).height();
    const int bodyH = QFontMetrics(bodyFont).height();
    const int total = iconSize + 14 + titleH + 14 + bodyH;
    // Negative when the widget is shorter than the block, which then overflows equally at the top
    // and bottom.
    int y = (height() - total) / 2;
    Icons::paint(p, QRectF(width() / 2.0 - iconSize / 2.0, y, iconSize, iconSize),
                 MainTabs::systemImage(m_tab), pal.grey());
    y += iconSize + 14;
    p.setFont(titleFont);
    p.setPen(pal.primaryText());
    // The rectangle is one line high and the flags ask for no wrapping, so a narrow widget cuts
    // the text at both sides.
    p.drawText(QRect(0, y, width(), titleH), Qt::AlignCenter, heading(m_tab));
    y += titleH + 14;
    p.setFont(bodyFont);
    p.setPen(pal.secondaryText());
    p.drawText(QRect(0, y, width(), bodyH), Qt::AlignCenter, message);
}

}  // namespace zavora
