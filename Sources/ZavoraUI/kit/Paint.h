// Small painted marks shared by tables and lists: check boxes (empty, ticked, partly ticked),
// status dots, the keyboard-focus ring every focusable control draws, and the outlined card of a
// page (settings, sign-in, tooltips). The design paints these
// instead of using style primitives so they look the same in both appearances and in every style.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zavora {

struct Palette;

namespace Paint {

// A check box filling `rect`'s shorter side: an empty box outlined in the grey of the
// appearance, or the accent filled with a white tick (checked) or a white bar (partly).
void checkBox(QPainter& painter, const QRectF& rect, Qt::CheckState state, const Palette& palette);
// A round tick mark: a filled circle in `color` with a white tick, or, when not `on`, a circle
// outlined in `color`.
void tick(QPainter& painter, const QRectF& rect, bool on, const QColor& color);
void dot(QPainter& painter, const QPointF& centre, double radius, const QColor& color);
// A card of a page (a card box, a settings card, the entry card, the rail's tooltip): the card
// colour inside a rounded rectangle of `radius`, outlined 1 px in the rule colour, drawn whole.
void pageCard(QPainter& painter, const QRectF& rect, double radius, const Palette& palette);
// The focus ring: a 2 px outline in the palette's focus colour along `rect` (a control's whole
// rectangle), inset 1 px so it never needs room outside the control, corners of `radius`.
// `color` overrides the colour (a control on an orange fill draws its ring in its text colour).
void focusRing(QPainter& painter, const QRectF& rect, double radius, const Palette& palette);
void focusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

}  // namespace Paint
}  // namespace zavora
