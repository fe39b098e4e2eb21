// The hover flag of the kit's painted buttons (see HoverButton.h).
#include "ZavoraUI/kit/HoverButton.h"

namespace zavora {

void HoverButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace zavora
