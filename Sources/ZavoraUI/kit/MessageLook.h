// The look of the application's alerts (QMessageBox): its icon drawn from the bundled set in the
// colour of its meaning (information in the secondary text colour, a warning in amber, a
// critical one in red, a question in the accent) instead of the style's generic pictures, the
// main text in 15 px semibold and the informative text in 13 px, both plain text (they often hold
// file names), room enough that the window's title is never cut (at least 420 px wide), and the
// kit's focus ring on its buttons through the theme. Apply it to every box the program opens:
//
//     auto* box = new QMessageBox(parent);
//     box->setIcon(QMessageBox::Warning);
//     box->setText(...);
//     MessageLook::apply(box);
//
// `apply` may be called again after the icon or the texts change; it only restyles.
#pragma once

#include <QMessageBox>
#include <QPixmap>

namespace zavora {

struct Palette;

namespace MessageLook {

constexpr int minimumWidth = 420;

// The symbol and the colour of an alert's icon in an appearance ("" for NoIcon).
QString symbol(QMessageBox::Icon icon);
QColor color(QMessageBox::Icon icon, const Palette& palette);
// The icon as a 40 px picture (null for NoIcon), at the screen's pixel ratio.
QPixmap pixmap(QMessageBox::Icon icon, const Palette& palette, qreal pixelRatio = 1);

void apply(QMessageBox* box);

}  // namespace MessageLook
}  // namespace zavora
