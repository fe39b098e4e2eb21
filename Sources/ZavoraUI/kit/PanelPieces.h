// Small pieces the account section and the administration console share: a label that shows
// plain text (names, e-mails and server messages can never render markup) in one of three tones
// that follow the appearance (the primary text, the secondary text, the error red), the 1 px
// hairline between rows, the card background of the console's boxes and tables, and a one-line
// entry as tall as the header buttons beside it.
#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace zavora {

class ToneLabel : public QLabel {
    Q_OBJECT
public:
    enum class Tone { primary, secondary, red };

    ToneLabel(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
              Tone tone = Tone::primary, QWidget* parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();
    Tone m_tone;
    bool m_applying = false;
};

// The card colour inside a rounded rectangle (radius 5) with a hairline outline.
class CardBox : public QWidget {
    Q_OBJECT
public:
    explicit CardBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace PanelPieces {
constexpr int controlHeight = 30;
constexpr int textInset = 6;
// An entry 30 px high in 13 px type, its text 6 px in from either side, its placeholder also its
// accessible name.
QLineEdit* entry(const QString& placeholder, int maxWidth, QWidget* parent);
}  // namespace PanelPieces

}  // namespace zavora
