/*
 * A widget locked to one pixel of height that fills itself with the palette's rule colour, looked
 * up again at each paint.
 */
#include "ZavoraUI/kit/Rule.h"

#include <QPainter>

#include "ZavoraUI/kit/Palette.h"

namespace zavora {

Rule::Rule(QWidget* parent, int inset) : QWidget(parent), m_inset(inset) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Rule::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect().adjusted(m_inset, 0, -m_inset, 0), Palette::of(this).rule());
}

}  // namespace zavora
