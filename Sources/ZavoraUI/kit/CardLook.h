// The look the analysis screen's tool groups, its cards and a minimised card share: a rounded
// rectangle (radius 4) in the card colour outlined by the rule colour, with items highlighted on
// smaller rounded rectangles (radius 3) inside it. Also the accent fill of a chosen item, deepened
// from the brand orange so that the white 12–13 px labels on it stay readable (4.5:1), and the
// focus ring every painted control of these screens draws.
#pragma once

#include <QColor>
#include <QRectF>
#include <QRegion>

class QPainter;

namespace zavora {

struct Palette;

namespace CardLook {

inline constexpr double groupRadius = 4;
inline constexpr double itemRadius = 3;

// The group (and card) background: filled with the card colour, outlined 1 px in the rule colour.
// A paint event passes its region as `exposed` (nothing: all of `rect`), so that a card drawn
// again beside a moving divider fills only what shows.
// `backdrop`, when given, is the colour the group lies on (its outline is then drawn opaque).
void paintGroup(QPainter& painter, const QRectF& rect, const Palette& palette,
                const QRegion& exposed = QRegion(), const QColor& backdrop = QColor());
// A card of the board, which lies on the detail colour.
void paintBoardCard(QPainter& painter, const QRectF& rect, const Palette& palette,
                    const QRegion& exposed);
// A highlight behind an item of a group (or, with `radius`, a drop place in a list).
void paintItem(QPainter& painter, const QRectF& rect, const QColor& fill,
               double radius = itemRadius);
// A 2 px ring in the accent colour just inside `rect`, for the control that has the focus.
void paintFocus(QPainter& painter, const QRectF& rect, double radius = itemRadius);

// The fill of a chosen item (the current view, the armed zoom): the accent between the brand
// orange and its deeper shade, under white text.
QColor chosenFill();
// The primary text colour at `alpha` (soft fills: the chosen axis, the notes toggle, hover).
QColor soft(const Palette& palette, double alpha);

}  // namespace CardLook
}  // namespace zavora
