// The sidebar's small widgets (see ScreenPieces.h).
#include "ZavoraUI/kit/ScreenPieces.h"

#include <QPainter>
#include <QTimer>

#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Theme.h"

namespace zavora {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    // The size hint is measured from the text, so the layout has to ask for it again. A change of
    // colour alone needs just the repaint.
    updateGeometry();
    update();
}

void ElidedLabel::setColor(std::optional<QColor> color) {
    m_color = color;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    // The extra pixel is slack over the measured advance, so a label given its hinted width has
    // room for the whole text before paintEvent elides.
    return {fm.horizontalAdvance(m_text) + 1, fm.height()};
}

// A small fixed width, not the text's own, lets a layout squeeze the label; paintEvent then cuts
// the text to whatever width is left.
QSize ElidedLabel::minimumSizeHint() const { return {12, QFontMetrics(font()).height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_color.value_or(Palette::of(this).primaryText()));
    const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

OrangePillButton::OrangePillButton(const QString& text, int padX, int padY, QWidget* parent)
    : QAbstractButton(parent), m_padX(padX), m_padY(padY) {
    setText(text);
    setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    Look::pressOnEnter(this);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OrangePillButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 2 * m_padX, fm.height() + 2 * m_padY};
}

void OrangePillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    QColor fill = isEnabled() ? Palette::orange() : Look::disabledFill(pal);
    // This comes before the ink is chosen, so the contrast is worked out against the darker
    // pressed shade and not the resting orange.
    if (isEnabled() && isDown()) fill = fill.darker(112);
    const QColor ink =
        isEnabled() ? Contrast::textOn(fill, font().pixelSize()) : Look::disabledText(pal);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    if (hasFocus()) Paint::focusRing(p, QRectF(rect()), 4, ink);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// Each tick adds 30 degrees, so a turn takes 12 ticks of 50 ms, or 600 ms, and the modulo keeps
// the angle within 0 to 330. The timer is a child of the widget and is deleted with it.
Spinner::Spinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(12, 12);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void Spinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

// The animation setting is read only here: a change made while the spinner is visible takes effect
// the next time it is shown. hideEvent stops the timer, so a hidden spinner causes no wake-ups.
void Spinner::showEvent(QShowEvent* event) {
    if (Theme::instance().animationsEnabled()) m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    m_timer->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = m_color.isValid() ? m_color : Palette::of(this).secondaryText();
    QColor faint = colour;
    faint.setAlphaF(0.25f);
    // The 1.8 px pen reaches 0.9 px to each side of its path, so an inset of 1.5 keeps the whole
    // stroke inside the 12 px square.
    const QRectF arc = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(faint, 1.8));
    p.drawEllipse(arc);
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts arcs in sixteenths of a degree, counter-clockwise. Negating the start makes
    // the growing angle turn clockwise: an angle of 30 starts at -480, and the span is always 100
    // degrees.
    p.drawArc(arc, -m_angle * 16, 100 * 16);
}

CheckToggle::CheckToggle(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFont(Fonts::sans(Fonts::bodyLarge));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The box and its text sit 5 px inside the control, where the focus ring goes round both.
QSize CheckToggle::sizeHint() const {
    const QFontMetrics fm(font());
    // The first three numbers, 5 + 16 + 7, add up to the 28 where paintEvent starts the text, so
    // change them together. A font 15 px high gives max(18, 17) + 8 = 26.
    return {5 + 16 + 7 + fm.horizontalAdvance(text()) + 2 + 5, std::max(18, fm.height() + 2) + 8};
}

void CheckToggle::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    QPainter p(this);
    if (!isEnabled()) p.setOpacity(0.5);
    const QRectF box(5, (height() - 16) / 2.0, 16, 16);
    Paint::checkBox(p, box, isChecked() ? Qt::Checked : Qt::Unchecked, pal);
    p.setFont(font());
    p.setPen(pal.primaryText());
    p.drawText(QRect(28, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setOpacity(1.0);
    if (hasFocus()) Paint::focusRing(p, QRectF(rect()), 5, pal);
}

// Opens its own painter on the widget, so call it from that widget's paintEvent and before another
// painter is active there; Qt allows one at a time.
void paintCardFrame(QWidget* widget, const QColor& border) {
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(Palette::of(widget).card());
    // The half-pixel inset centres the 1 px pen on the outermost pixels, so the border is neither
    // blurred over two rows nor clipped at the edge.
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

}  // namespace zavora
