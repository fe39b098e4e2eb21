// The 1-px rule of the appearance across a row: under a page's title, between settings rows,
// between a card's header and its body. `inset` leaves that much room at both ends.
#pragma once

#include <QWidget>

namespace zavora {

class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent = nullptr, int inset = 0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_inset;
};

}  // namespace zavora
