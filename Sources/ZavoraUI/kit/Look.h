// The colours of two looks every control shares, in the appearance of a Palette: the keyboard-
// focus ring, and a control that cannot be used.
//
// The focus ring is the accent, deepened on the light appearance so it reaches 3:1 on the side,
// detail and card colours; it is always drawn as an outline (Paint::focusRing), so focus never
// reads as the orange fill of a selected row or a switch that is on. A disabled control draws a
// neutral fill in place of its colour and its text in the disabled text colour, fainter than the
// secondary text, in both appearances (a faded orange with white text read as usable on dark).
//
// `prominent` gives a dialog's default QPushButton ("Conectar", "Salvar") the accent: orange,
// its text white or dark by contrast, and the disabled look while it cannot be pressed.
// `pressOnEnter` lets Enter press a hand-drawn button with the keyboard focus, as Space does (a
// QAbstractButton takes only Space; people press Enter on a focused "Baixar novas").
#pragma once

#include <QColor>

class QAbstractButton;
class QPushButton;

namespace zavora {

struct Palette;

namespace Look {
QColor focusRing(const Palette& palette);
QColor disabledFill(const Palette& palette);
QColor disabledText(const Palette& palette);
// An orange default button in both appearances; call again when the appearance changes.
void prominent(QPushButton* button);
// Enter and Return click `button` while it has the focus and is enabled.
void pressOnEnter(QAbstractButton* button);
}  // namespace Look

}  // namespace zavora
