// Texts, placement and editor rules of the lap notes (see header).
#include "ZavoraUI/analysis/notes/NoteRules.h"

#include <algorithm>

#include "library/SessionTags.h"
#include "ZavoraUI/kit/Fmt.h"

namespace zavora::NoteRules {

// Computes the texts, rectangles, outline and editor outcomes of the notes from the arguments
// alone, keeping no state. `pin` and `pinPath` must be used with the same `below`, or the sharp
// corner leaves the point. `typed` and the blank flag given to `end` work together: a close that
// saves stores nothing when `typed` gave none.
QHash<QString, QString> channelNames(const QList<AnalysisChannel>& channels) {
    QHash<QString, QString> names;
    for (const AnalysisChannel& c : channels)
        if (!names.contains(c.id)) names.insert(c.id, c.name);
    return names;
}

QString listLine(double lapTime, const QHash<QString, QString>& names, const QString& channel) {
    return Fmt::lap(lapTime) + QStringLiteral(" · ") + names.value(channel, channel);
}

QString caption(const QString& lapLabel, double lapTime) {
    return lapLabel + QStringLiteral(" · ") + Fmt::lap(lapTime);
}

QString pinName(const QString& text) { return QStringLiteral("Anotação: ") + text; }

PinPlace pin(QPointF point) {
    // At y = 17 the drop spans 4 to 17, and one enlarged to 16.25 px still starts at 0.75, inside
    // the layer. At y = 16 it hangs below instead, spanning 16 to 29.
    const bool below = point.y() < 17;
    const double half = pinSize / 2;
    const QPointF centre(point.x() + half, below ? point.y() + half : point.y() - half);
    return {below, QRectF(centre.x() - half, centre.y() - half, pinSize, pinSize)};
}

QPainterPath pinPath(const QRectF& r, bool below) {
    // Corners clockwise from the top-left; the sharp one marks the point.
    const double round = r.width() / 2;
    const double tl = below ? 1 : round, tr = round, br = round, bl = below ? round : 1;
    QPainterPath p;
    p.moveTo(r.left() + tl, r.top());
    p.lineTo(r.right() - tr, r.top());
    // Angles count anticlockwise from three o'clock, so 90 with a sweep of -90 runs clockwise from
    // the top to the right side. Each arc's box is twice its radius wide.
    p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    p.lineTo(r.right(), r.bottom() - br);
    p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(r.left() + bl, r.bottom());
    p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(r.left(), r.top() + tl);
    p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}

PreviewPlace preview(QPointF point, QSizeF layer) {
    const double w = previewSize.width(), h = previewSize.height();
    // On the right the bubble spans x + 22 to x + 222, clear of the 13 px pin; on the left it ends
    // at x - 8. In a layer 600 wide, x = 377 gives 399 to 599, while x = 378 no longer fits and
    // gives 170 to 370.
    const bool right = layer.width() > point.x() + 222;
    const double cx = right ? point.x() + 122 : point.x() - 108;
    // The lower limit is itself held at h / 2, so in a layer less than 62 high both limits are 31
    // and the bubble starts at the top.
    const double cy = std::min(std::max(point.y() - 6, h / 2), std::max(layer.height() - h / 2,
                                                                         h / 2));
    return {QRectF(cx - w / 2, cy - h / 2, w, h), !right};
}

bool blank(const QString& text) { return trimWhitespaceAndLines(text).isEmpty(); }

std::optional<QString> typed(const QString& text, const QString& stored) {
    // The comparison is exact and the text is returned untrimmed, so added spaces alone count as
    // an edit.
    if (blank(text) || text == stored) return std::nullopt;
    return text;
}

EditorEnd end(EditorAction action, bool textBlank, bool isNew) {
    switch (action) {
        case EditorAction::enter:
        case EditorAction::saveButton:
            return textBlank ? EditorEnd::stayOpen : EditorEnd::closeSaving;
        case EditorAction::clickOutside:
            return EditorEnd::closeSaving;
        case EditorAction::escape:
            return EditorEnd::closeDropping;
        case EditorAction::trash:
            return isNew ? EditorEnd::stayOpen : EditorEnd::removeNote;
    }
    return EditorEnd::stayOpen;
}

}  // namespace zavora::NoteRules
