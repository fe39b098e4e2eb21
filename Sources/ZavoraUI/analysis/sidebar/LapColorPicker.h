// Lap colours on screen: the drawing colour of a colour text (`lapColor`), the colour menu a lap's
// swatch opens in the sidebar (`LapColorPicker`: the twelve palette colours in two rows, the
// current one ringed, "Outra cor…" and "Automática"), and the one colour panel for any other
// colour (`LapColorPanel`: a non-modal colour dialogue that reports every colour chosen in it to
// the latest caller until another caller opens it).
//
// The picker keeps nothing: what it rings and whether "Automática" is enabled come from its
// arguments, and every choice goes to its callbacks.
#pragma once

#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "ZavoraUI/kit/Popover.h"

class QAbstractButton;
class QPushButton;

namespace zavora {

// The colour of a text "#RRGGBB" (either case); an invalid colour when it does not parse.
QColor lapColor(const QString& text);
// `lapColor`, or the accent orange for a text that does not parse.
QColor lapColorOr(const QString& text);
// The text of a colour: "#" and six upper-case hexadecimal digits of its sRGB components.
QString lapColorText(const QColor& color);

class LapColorPicker : public Popover {
    Q_OBJECT
public:
    using Pick = std::function<void(std::optional<QString>)>;

    LapColorPicker(const QString& title, const QString& current, bool custom, Pick onPick,
                   std::function<void()> onOther, QWidget* parent = nullptr);

    // The twelve swatches, palette order.
    QList<QAbstractButton*> swatches() const { return m_swatches; }
    QPushButton* otherButton() const { return m_other; }
    QPushButton* automaticButton() const { return m_automatic; }
    // The swatch ringed as the current colour (none when the colour is not in the palette).
    QAbstractButton* ringed() const;

private:
    QList<QAbstractButton*> m_swatches;
    QPushButton* m_other;
    QPushButton* m_automatic;
};

class LapColorPanel : public QObject {
    Q_OBJECT
public:
    static LapColorPanel& shared();

    // Opens the panel on `color` (kept when it does not parse) and sends it every colour chosen
    // from now on, until the next `open`.
    void open(const QString& color, std::function<void(QString)> onPick);
    QColorDialog* dialog() const { return m_dialog; }

private:
    LapColorPanel() = default;
    void changed(const QColor& color);

    QPointer<QColorDialog> m_dialog;
    std::function<void(QString)> m_onPick;
};

}  // namespace zavora
