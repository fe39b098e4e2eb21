// A small capsule label: an optional icon and a text in 12 px semibold, 10 px of space left and
// right and 3 px above and below, on a rounded rectangle (radius 3). A solid pill is white on
// the full colour, or the dark text colour where white does not reach 4.5:1 on it (the dark
// appearance's amber and green); a tinted one is coloured text on the colour at 18 %, the text
// deepened where needed until it reaches 4.5:1 on the tint over the backdrop (Contrast).
//
// The widget shows one; `Pill::paint` and `Pill::sizeFor` draw one anywhere (table delegates
// paint status pills in their cells with these).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace zavora {

class Pill : public QWidget {
    Q_OBJECT
public:
    Pill(QString text, QColor color, bool solid = false, QString icon = {},
         QWidget* parent = nullptr);

    void setText(const QString& text);
    void setColor(const QColor& color);
    void setSolid(bool solid);
    void setIcon(const QString& icon);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    bool solid() const { return m_solid; }
    QString icon() const { return m_icon; }

    static QFont font();
    static QSize sizeFor(const QString& text, bool withIcon);
    // Paints the pill with its top-left corner at `topLeft`; returns the rectangle it took.
    // The backdrop is the card colour of the widget painted on.
    static QRect paint(QPainter& painter, const QPoint& topLeft, const QString& text,
                       const QColor& color, bool solid, const QString& icon = {});
    // The colours the pill draws with: text and icon, then background. `backdrop` is what the
    // pill lies on (the card colour of the current appearance when not given).
    static QColor foreground(const QColor& color, bool solid, const QColor& backdrop = {});
    static QColor background(const QColor& color, bool solid);

    QSize sizeHint() const override { return sizeFor(m_text, !m_icon.isEmpty()); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();

    QString m_text;
    QColor m_color;
    bool m_solid;
    QString m_icon;
};

}  // namespace zavora
