// A coloured message strip: the text in 12 px, wrapped onto as many lines as it needs (never
// cut), 10 px of space all round, on the colour at 14 % with a 1 px outline of it at 40 %,
// radius 8. The text keeps the primary text colour and is shown as plain text, so a message
// that came from a server can never render markup.
#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace zavora {

class Banner : public QWidget {
    Q_OBJECT
public:
    Banner(const QString& text, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setColor(const QColor& color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
    QColor m_color;
};

}  // namespace zavora
