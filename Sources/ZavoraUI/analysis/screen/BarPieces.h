// The pieces of the analysis screen's views bar: a group (the card look around a row of items,
// 3 px inside, 2 px between items) and the painted button every item of the bar is: an optional
// icon of the bundled set and a label, 24 px high, highlighted as chosen (the accent under white
// text), soft (the primary colour at 13 %) or not at all. A compact button shows only its icon;
// its label then becomes its tooltip and stays its accessible name. Disabled buttons are drawn at
// 40 % and the focused one carries the accent ring. A button takes the focus by Tab and by a
// click alike, so that after it acts the focus is on the control just used (a click that left it
// elsewhere lost it to the rail when the widget that held it went away).
#pragma once

#include <QHBoxLayout>
#include <QWidget>

#include "ZavoraUI/kit/HoverButton.h"

namespace zavora {

class BarGroup : public QWidget {
    Q_OBJECT
public:
    explicit BarGroup(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row;
};

class BarButton : public HoverButton {
    Q_OBJECT
public:
    enum class Look { plain, chosen, soft };

    BarButton(const QString& text, const QString& symbol, QWidget* parent = nullptr);

    void setLook(Look look);
    Look look() const { return m_look; }
    // Left and right padding of the label (the bar's items use 8, 10 or 12).
    void setPadding(int px);
    // Icon only (the label becomes the tooltip unless a help text is set).
    void setCompact(bool compact);
    bool compact() const { return m_compact; }
    // The tooltip; also the accessible description.
    void setHelp(const QString& help);
    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    // The longest the button grows to; a longer label is elided in the middle.
    void setMaximumLabelWidth(int px);
    // Secondary text colour for the plain look (the "Nova View" button).
    void setMuted(bool muted);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshHelp();
    QString shownText() const;

    QString m_symbol;
    QString m_help;
    Look m_look = Look::plain;
    int m_padding = 8;
    int m_maxLabel = 10000;
    bool m_compact = false;
    bool m_muted = false;
};

}  // namespace zavora
