// The shared panel pieces (see PanelPieces.h).
#include "ZavoraUI/kit/PanelPieces.h"

#include <QEvent>
#include <QPainter>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

// Builds small panel widgets whose colours follow the appearance. A `ToneLabel` keeps a tone
// rather than a colour and writes the matching ink into its own palette, at construction, when the
// tone changes and on each palette change. `CardBox` keeps nothing and looks its colours up at
// every paint. `entry` only configures a standard line edit, which the given parent owns.
ToneLabel::ToneLabel(const QString& text, int pixelSize, QFont::Weight weight, Tone tone,
                     QWidget* parent)
    : QLabel(parent), m_tone(tone) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(Fonts::sans(pixelSize, weight));
    applyTone();
}

void ToneLabel::setTone(Tone tone) {
    if (tone == m_tone) return;
    m_tone = tone;
    applyTone();
}

void ToneLabel::applyTone() {
    // `setPalette` below delivers a palette change at once, which leads through `changeEvent` back
    // here; the flag ends that nested call.
    if (m_applying) return;
    m_applying = true;
    const Palette pal = Palette::of(this);
    QPalette colours = palette();
    const QColor ink = m_tone == Tone::red         ? pal.red()
                       : m_tone == Tone::secondary ? pal.secondaryText()
                                                   : pal.primaryText();
    // Setting the palette only when the ink differs avoids needless change events. The other
    // colours, the window colour among them, are written back as they were read.
    if (colours.color(QPalette::WindowText) != ink) {
        colours.setColor(QPalette::WindowText, ink);
        colours.setColor(QPalette::Text, ink);
        setPalette(colours);
    }
    m_applying = false;
}

void ToneLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Runs after the base class has handled the change, so the appearance is read from the new
    // palette.
    if (event->type() == QEvent::PaletteChange) applyTone();
}

CardBox::CardBox(QWidget* parent) : QWidget(parent) {}

void CardBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::pageCard(p, QRectF(rect()), 5, Palette::of(this));
}

QLineEdit* PanelPieces::entry(const QString& placeholder, int maxWidth, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setFont(Fonts::sans(Fonts::body));
    edit->setFixedHeight(controlHeight);
    edit->setMaximumWidth(maxWidth);
    edit->setTextMargins(textInset, 0, textInset, 0);
    return edit;
}

}  // namespace zavora
