// The views bar's group and button (see BarPieces.h).
#include "ZavoraUI/analysis/screen/BarPieces.h"

#include <QMouseEvent>
#include <QPainter>

#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {
// Pixel sizes that sizeHint and paintEvent both use, so the width asked for matches the content
// drawn.
constexpr int kIcon = 13;
constexpr int kIconGap = 5;
constexpr int kHeight = 24;
}  // namespace

BarGroup::BarGroup(QWidget* parent) : QWidget(parent) {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(3, 3, 3, 3);
    m_row->setSpacing(2);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void BarGroup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    CardLook::paintGroup(p, QRectF(rect()), Palette::of(this));
}

BarButton::BarButton(const QString& text, const QString& symbol, QWidget* parent)
    : HoverButton(parent), m_symbol(symbol) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BarButton::setLook(Look look) {
    if (look == m_look) return;
    m_look = look;
    update();
}

void BarButton::setPadding(int px) {
    m_padding = px;
    updateGeometry();
}

// A button without a symbol ignores the call, since folding would leave it with nothing to show.
// The geometry and the tooltip change along with the flag, because the label is dropped from both
// the width and the picture.
void BarButton::setCompact(bool compact) {
    if (compact == m_compact || m_symbol.isEmpty()) return;
    m_compact = compact;
    refreshHelp();
    updateGeometry();
    update();
}

void BarButton::setHelp(const QString& help) {
    m_help = help;
    refreshHelp();
}

void BarButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

void BarButton::setMaximumLabelWidth(int px) {
    m_maxLabel = px;
    updateGeometry();
}

void BarButton::setMuted(bool muted) {
    m_muted = muted;
    update();
}

// The label stands in as tooltip only while the button is folded and has no help of its own. The
// accessible description takes the help alone, so the label is not given twice, as name and as
// description.
void BarButton::refreshHelp() {
    const QString tip = m_help.isEmpty() && m_compact ? text() : m_help;
    setToolTip(tip);
    setAccessibleDescription(m_help);
}

// sizeHint measures this string and paintEvent draws it, so a label cut to m_maxLabel never
// reserves room for its full length. A folded button yields an empty string, which both take as
// "no label".
QString BarButton::shownText() const {
    if (m_compact) return {};
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, m_maxLabel);
}

// With padding 8, an icon and a label 40 px wide, the width is 16 + 13 + 5 + 40 = 74. Folded it is
// 16 + 13 = 29; the floor of 24 matters only for paddings below 6, where it keeps the button at
// least square.
QSize BarButton::sizeHint() const {
    const QString label = shownText();
    int w = 2 * m_padding;
    if (!m_symbol.isEmpty()) w += kIcon;
    if (!label.isEmpty()) w += fontMetrics().horizontalAdvance(label);
    if (!m_symbol.isEmpty() && !label.isEmpty()) w += kIconGap;
    if (m_compact) w = std::max(w, kHeight);
    return {w, kHeight};
}

void BarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    if (!isEnabled()) p.setOpacity(0.4);
    const QRectF box(rect());
    QColor ink = m_muted ? pal.secondaryText() : pal.primaryText();
    // The order decides which fill wins: chosen covers soft and checked, and those cover hover. A
    // disabled button gets no hover fill.
    if (m_look == Look::chosen) {
        CardLook::paintItem(p, box, CardLook::chosenFill());
        ink = Qt::white;
    } else if (m_look == Look::soft || isChecked()) {
        CardLook::paintItem(p, box, CardLook::soft(pal, isDown() ? 0.18 : 0.13));
    } else if ((hovered() || isDown()) && isEnabled()) {
        CardLook::paintItem(p, box, CardLook::soft(pal, isDown() ? 0.12 : 0.06));
    }
    const QString label = shownText();
    const int textWidth = label.isEmpty() ? 0 : fontMetrics().horizontalAdvance(label);
    const int iconWidth = m_symbol.isEmpty() ? 0 : kIcon;
    // Content is centred in the real width instead of starting at the padding, so a button held to
    // a fixed width still looks balanced: a lone 13 px icon in 30 px starts at x = 8.5.
    const int content = textWidth + iconWidth + (textWidth && iconWidth ? kIconGap : 0);
    double x = (width() - content) / 2.0;
    if (iconWidth) {
        Icons::paint(p, QRectF(x, (height() - kIcon) / 2.0, kIcon, kIcon), m_symbol, ink);
        x += kIcon + kIconGap;
    }
    if (textWidth) {
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    if (hasFocus()) {
        p.setOpacity(1);
        // On the accent fill of the chosen tab the ring takes the tab's text colour.
        if (m_look == Look::chosen)
            Paint::focusRing(p, box.adjusted(-1, -1, 1, 1), CardLook::itemRadius + 1, ink);
        else
            CardLook::paintFocus(p, box);
    }
}

// By now the first click of the pair has already emitted clicked. Returning without the base
// class, which would treat this as a new press, keeps the second release from emitting clicked
// again.
void BarButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        return;
    }
    QAbstractButton::mouseDoubleClickEvent(event);
}

void BarButton::changeEvent(QEvent* event) {
    // The width comes from the font's metrics, so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

}  // namespace zavora
