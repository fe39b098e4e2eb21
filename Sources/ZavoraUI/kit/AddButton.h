// The sidebar's add button: a "plus" and a title, full width and at least 34 px high, inside a
// dashed rounded outline in the accent colour ("Escolher sessão", "Comparar com outra sessão").
// The label takes the accent deepened on light backgrounds (the kit's link colour), so 12 px text
// stays readable.
#pragma once

#include "ZavoraUI/kit/HoverButton.h"

namespace zavora {

class AddButton : public HoverButton {
    Q_OBJECT
public:
    explicit AddButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
};

}  // namespace zavora
