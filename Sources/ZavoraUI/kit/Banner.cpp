// The banner is a label in a padded box; the layout gives it height for width, so a long text
// grows the strip instead of being cut.
#include "ZavoraUI/kit/Banner.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Fonts.h"

namespace zavora {

Banner::Banner(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(text, this)), m_color(color) {
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(Fonts::sans(Fonts::label));
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setAccessibleName(text);
}

void Banner::setText(const QString& text) {
    m_label->setText(text);
    setAccessibleName(text);
}

QString Banner::text() const { return m_label->text(); }

void Banner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(0.14f);
    QColor line = m_color;
    line.setAlphaF(0.4f);
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace zavora
