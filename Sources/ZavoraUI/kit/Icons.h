// The bundled icon set (Lucide outlines, embedded under ":/velmora/icons"), drawn at any size and
// tinted at draw time. Screens name an icon by the symbol name their design gives
// ("square.and.arrow.down", "checkmark.circle.fill", "eye.slash"); `fileFor` maps it to a file of
// the set (filled and outline variants share one outline). A set file's own name ("download")
// works as well.
//
// `icon(name)` gives a QIcon for buttons and actions that follows the palette at paint time (the
// text colour, the secondary colour when disabled, white when selected), so it needs no rebuild
// when the appearance changes; `icon(name, color)` is tinted with one colour. Rendered pictures
// are cached by name, size, colour and device pixel ratio. GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;

namespace zavora::Icons {

inline const QString resourceFolder = QStringLiteral(":/velmora/icons");

// The set file (without folder and ".svg") for a symbol name or a file name; empty when unknown.
QString fileFor(const QString& name);
// Every symbol name the set answers, sorted.
QStringList symbols();
bool has(const QString& name);

// The icon `px` device-independent pixels square in `color`; a null pixmap for an unknown name.
QPixmap pixmap(const QString& name, int px, const QColor& color, qreal devicePixelRatio = 1.0);
// Paints the icon into `rect` (its shorter side) in `color`.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

QIcon icon(const QString& name);
QIcon icon(const QString& name, const QColor& color);

}  // namespace zavora::Icons
