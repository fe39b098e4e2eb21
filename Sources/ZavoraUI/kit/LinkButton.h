// A text link: the title in 12 px in the link colour, underlined while hovered or focused and
// ringed while focused, with the pointing-hand cursor. A button (Space and click run it), not a
// label with HTML.
#pragma once

#include "ZavoraUI/kit/HoverButton.h"

namespace zavora {

class LinkButton : public HoverButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& title, QWidget* parent = nullptr);

    static constexpr int padX = 6;
    static constexpr int padY = 4;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
};

}  // namespace zavora
