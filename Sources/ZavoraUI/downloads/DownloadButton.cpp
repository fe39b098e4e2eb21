// Painting of the download button. The text shrinks down to 80 % of 13 px before it is cut.
#include "ZavoraUI/downloads/DownloadButton.h"

#include <QPainter>
#include <QPainterPath>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

DownloadButton::DownloadButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setState(downloadButtonState({}));
}

QColor DownloadButton::doneGreen(bool dark) {
    return dark ? QColor::fromRgbF(0.35f, 0.92f, 0.5f) : QColor::fromRgbF(0.05f, 0.45f, 0.18f);
}

void DownloadButton::setState(const DownloadButtonState& state) {
    m_state = state;
    setText(state.text);
    setAccessibleName(state.text);
    setEnabled(state.enabled);
    setCursor(state.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize DownloadButton::sizeHint() const {
    const QFontMetrics fm(Fonts::sans(Fonts::body, QFont::DemiBold));
    return {buttonWidth, fm.height() + 18};
}

void DownloadButton::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    const bool allDone = m_state.look == DownloadButtonState::Look::allDone;
    const QColor green = doneGreen(pal.dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_state.opacity);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    p.save();
    p.setClipPath(shape);
    if (allDone) {
        QColor fill = green;
        fill.setAlphaF(0.18f);
        p.fillRect(rect(), fill);
    } else {
        p.fillRect(rect(), Palette::orange());
        if (m_state.look == DownloadButtonState::Look::progress)
            p.fillRect(QRectF(0, 0, buttonWidth * m_state.fraction, height()),
                       Palette::orangeDeep());
    }
    p.restore();
    if (allDone) {
        QColor border = green;
        border.setAlphaF(0.6f);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
    if (hasFocus()) {
        p.setPen(QPen(pal.primaryText(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 3, 3);
    }

    const QColor ink = allDone ? green : QColor(Qt::white);
    const int icon = 15;
    const int gap = 6;
    const int room = buttonWidth - 24 - icon - gap;
    QFont font = Fonts::sans(Fonts::body, QFont::DemiBold);
    const int full = font.pixelSize();
    const int smallest = qCeil(full * 0.8);
    for (int px = full; px > smallest; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(m_state.text) <= room) break;
    }
    if (QFontMetrics(font).horizontalAdvance(m_state.text) > room) font.setPixelSize(smallest);
    const QFontMetrics fm(font);
    const QString shown = fm.elidedText(m_state.text, Qt::ElideRight, room);
    const int textWidth = fm.horizontalAdvance(shown);
    const int total = icon + gap + textWidth;
    const double x = (buttonWidth - total) / 2.0;
    const double cy = height() / 2.0;
    Icons::paint(p, QRectF(x, cy - icon / 2.0, icon, icon), m_state.icon, ink);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x + icon + gap, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
               shown);
}

}  // namespace zavora
