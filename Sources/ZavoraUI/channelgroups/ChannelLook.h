// The small painted pieces the channel screens share: the focus ring of a painted row, the
// outlined badge ("calculado", "seu canal", "modificado"), the inline error red and the secondary
// grey of an empty check box. One place, so the picker, the sidebar list and the math-channel
// page look alike in both appearances.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace zavora {

struct Palette;

namespace ChannelLook {

// The inline error red: (0.82, 0.15, 0.15) light, (1.0, 0.42, 0.40) dark.
QColor errorRed(const Palette& palette);
// The focus ring (Paint::focusRing) along the inside of `rect`, round a focused painted control.
void focusRing(QPainter& painter, const QRectF& rect, const Palette& palette);
// The font shrunk (down to `minScale` of its size) until `text` fits `width`; the caller elides
// what still does not fit.
QFont fitted(QFont font, const QString& text, double width, double minScale);
// The badge's font and its size for a text.
QFont badgeFont();
QSizeF badgeSize(const QString& text);
// A badge: the text with 4 px left and right and 1 px above and below, outlined (radius 3).
void badge(QPainter& painter, const QPointF& topLeft, const QString& text, const QColor& textColor,
           const QColor& outline);

}  // namespace ChannelLook
}  // namespace zavora
