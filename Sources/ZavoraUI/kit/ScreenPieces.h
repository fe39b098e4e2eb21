// Small widgets of the downloads screen: a one-line label that cuts its text with "…" (always
// plain text: names come from devices and networks), the small orange capsule button of
// "Conectar" and "Permitir" (its text dark where white would not read on the orange, grey while
// the loggers are busy), the small turning arc that stands for a connection in progress (one
// still frame when animations are off), the check-box switch of the table's filters (the painted
// box of the tables, so it reads the same in both appearances), and the rounded card background
// every sidebar card shares.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <optional>

class QTimer;

namespace zavora {

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    // The colour of the text; the primary text of the appearance when none is set.
    void setColor(std::optional<QColor> color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    std::optional<QColor> m_color;
};

class OrangePillButton : public QAbstractButton {
    Q_OBJECT
public:
    OrangePillButton(const QString& text, int padX, int padY, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_padX;
    int m_padY;
};

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    QColor m_color;
    int m_angle = 0;
};

class CheckToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckToggle(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The frame of a sidebar card: the card colour in a rounded rectangle (radius 4) with a 1 px
// border in `border`.
void paintCardFrame(QWidget* widget, const QColor& border);

}  // namespace zavora
