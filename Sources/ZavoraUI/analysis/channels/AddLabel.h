// The dashed add button that several lists end with (the analysis sidebar's sessions, the
// registry screens' category rows): an accent plus and the title in 12 px semibold, centred over
// the full width, at least 34 px high, inside a dashed rounded outline (radius 4, dashes of 4 with
// gaps of 3, the accent at 60 %). A button: a click, Space or Return runs the caller's action;
// a focus ring shows where the keyboard is.
#pragma once

#include <QAbstractButton>

namespace zavora {

class AddLabel : public QAbstractButton {
    Q_OBJECT
public:
    explicit AddLabel(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zavora
