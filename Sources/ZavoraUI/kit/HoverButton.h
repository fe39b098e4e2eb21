// A painted button that knows whether the pointer is over it: the base of the kit's buttons that
// draw their own hover look (the add button, the text link, the icon button) and of the screens'
// own painted rows. Entering and leaving repaint it; `hovered()` is what the paint reads. The
// flag follows the enter and leave events themselves, so a button moved under a still pointer
// changes only when Qt says so.
#pragma once

#include <QAbstractButton>

namespace zavora {

class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

    bool hovered() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hover = false;
};

}  // namespace zavora
