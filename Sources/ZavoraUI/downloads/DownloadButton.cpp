// Painting of the download button. The title is 14 px semibold: white on the orange reaches 3:1
// from 14 px (and on the deep orange of the progress far more); it is cut with "…" when long.
#include "ZavoraUI/downloads/DownloadButton.h"

#include <QPainter>
#include <QPainterPath>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

// The button starts from `downloadButtonState` with default inputs (no rows, no marks, no run),
// which gives a disabled "Baixar novas" in the grey look until the screen passes a real state.
// `setState` comes last because it also sets the cursor to match the enabled flag.
DownloadButton::DownloadButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    Look::pressOnEnter(this);
    setState(downloadButtonState({}));
}

QColor DownloadButton::doneGreen(bool dark) {
    return dark ? QColor::fromRgbF(0.35f, 0.92f, 0.5f) : QColor::fromRgbF(0.05f, 0.45f, 0.18f);
}

// Keeps the whole state for `paintEvent`, which draws from `m_state` alone. The text and
// accessible name are set on the base class as well, so assistive tools read the same label, uncut
// even when the painted one is elided.
void DownloadButton::setState(const DownloadButtonState& state) {
    m_state = state;
    setText(state.text);
    setAccessibleName(state.text);
    setEnabled(state.enabled);
    setCursor(state.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QFont DownloadButton::titleFont() { return Fonts::sans(Fonts::bodyLarge, QFont::DemiBold); }

// Being disabled is not enough to turn grey: a run in progress and the all-done badge are disabled
// too, yet keep their own colours. With new rows waiting but `autoBusy` set, the look is `ready`
// and not enabled, so it is drawn grey.
bool DownloadButton::drawsDisabled(const DownloadButtonState& s) {
    return !s.enabled && s.look == DownloadButtonState::Look::ready;
}

// The width stays fixed whatever the label, so the title row does not shift as the text changes
// during a run.
QSize DownloadButton::sizeHint() const {
    const QFontMetrics fm(titleFont());
    return {buttonWidth, fm.height() + 18};
}

void DownloadButton::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    const bool allDone = m_state.look == DownloadButtonState::Look::allDone;
    const QColor green = doneGreen(pal.dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool off = drawsDisabled(m_state);
    // The half-pixel inset puts the 1 px border on pixel centres, so its straight edges stay sharp
    // under antialiasing.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    p.save();
    // The fills are plain rectangles; the clip gives them, and the left end of the progress bar,
    // the rounded corners. It is dropped before the border is drawn, or the outer half of that
    // line would be cut off.
    p.setClipPath(shape);
    if (allDone) {
        QColor fill = green;
        fill.setAlphaF(0.18f);
        p.fillRect(rect(), fill);
    } else if (off) {
        p.fillRect(rect(), Look::disabledFill(pal));
    } else {
        p.fillRect(rect(), Palette::orange());
        // The bar lies over the orange from the left edge: a fraction of 0.4 covers 80 of the 200
        // px.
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
    const QColor ink = allDone ? green : off ? Look::disabledText(pal) : QColor(Qt::white);
    if (hasFocus()) Paint::focusRing(p, QRectF(rect()), 4, allDone ? Look::focusRing(pal) : ink);

    const int icon = 15;
    const int gap = 6;
    // Leaves 12 px free on each side: 200 - 24 - 15 - 6 = 155 px for the text before it is elided.
    const int room = buttonWidth - 24 - icon - gap;
    const QFont font = titleFont();
    const QFontMetrics fm(font);
    const QString shown = fm.elidedText(m_state.text, Qt::ElideRight, room);
    const int textWidth = fm.horizontalAdvance(shown);
    const int total = icon + gap + textWidth;
    // Icon, gap and text are centred as one group: a 100 px text makes 121 px, so the icon starts
    // at 39.5.
    const double x = (buttonWidth - total) / 2.0;
    const double cy = height() / 2.0;
    Icons::paint(p, QRectF(x, cy - icon / 2.0, icon, icon), m_state.icon, ink);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x + icon + gap, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
               shown);
}

}  // namespace zavora
