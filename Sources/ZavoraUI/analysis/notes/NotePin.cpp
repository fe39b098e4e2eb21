// Note pins and their preview bubble (see header).
#include "ZavoraUI/analysis/notes/NotePin.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>

#include "ZavoraUI/analysis/notes/NoteRules.h"
#include "ZavoraUI/analysis/notes/NotesLayer.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

// Draws a note's pin and its bubble from values the layer hands in, and passes clicks, hovering
// and removal back to the layer by note id. NoteRules does the placing: `set` turns the note's
// point into the widget's position and keeps `below`, which paintEvent needs to draw the matching
// outline. A pin needs `set` before it is shown, since the constructor gives it neither colour nor
// position. The bubble keeps just the text and side given to `showFor`, and breaks the text into
// lines at each paint.
NotePin::NotePin(NotesLayer& layer, const LapKey& k, const LapNote& note, QWidget* host)
    : QAbstractButton(host), m_layer(layer), m_k(k), m_note(note) {
    const int side = int(NoteRules::pinSize) + 2 * reach;
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { m_layer.open(m_note.id); });
}

void NotePin::set(const LapKey& k, const LapNote& note, const QColor& color, QPointF point,
                  bool dark) {
    m_k = k;
    m_note = note;
    m_color = color;
    m_point = point;
    m_dark = dark;
    const NoteRules::PinPlace place = NoteRules::pin(point);
    m_below = place.below;
    // The widget starts `reach` px left of and above the drop, so the drop sits at (4, 4) inside
    // it. For a point at (100, 50) the drop's square starts at (100, 37) and the widget goes to
    // (96, 33); its inner point (4, 17) is then the note's point.
    move(int(std::lround(place.rect.left())) - reach, int(std::lround(place.rect.top())) - reach);
    setAccessibleName(NoteRules::pinName(note.text));
    update();
}

void NotePin::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    update();
}

void NotePin::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF drop(reach, reach, NoteRules::pinSize, NoteRules::pinSize);
    if (m_active) {
        // Grow from the sharp corner, which stays on the point.
        const QPointF corner = m_below ? drop.topLeft() : drop.bottomLeft();
        // The last translate acts on the path first: the corner goes to the origin, is scaled
        // there and returns unmoved. The drop grows from 13 to 16.25 px, so along x it spans 4 to
        // 20.25 of the 21 px widget.
        p.translate(corner);
        p.scale(1.25, 1.25);
        p.translate(-corner);
    }
    const QPainterPath path = NoteRules::pinPath(drop, m_below);
    p.setPen(QPen(m_dark ? QColor::fromRgbF(0.135f, 0.135f, 0.135f) : QColor(Qt::white), 1.5));
    p.setBrush(m_color);
    p.drawPath(path);
    if (hasFocus()) {
        // The focus ring belongs to the widget's edge, so the growth of an active drop must not
        // scale it. The inset of 0.75 is half the pen's width and keeps the stroke inside the
        // widget.
        p.resetTransform();
        p.setPen(QPen(Palette::orange(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

void NotePin::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_layer.hovered(m_note.id, true);
}

void NotePin::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_layer.hovered(m_note.id, false);
}

void NotePin::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* remove = menu.addAction(Icons::icon(QStringLiteral("trash")),
                                     QStringLiteral("Excluir anotação"));
    // Copied before `exec`, which runs its own event loop: a relayout during it can change or drop
    // this pin, and the removal must still name the note the menu was opened on. A dismissed menu
    // returns null, which differs from `remove`, so nothing is removed.
    const LapKey k = m_k;
    const QUuid id = m_note.id;
    NotesLayer& layer = m_layer;
    if (menu.exec(event->globalPos()) == remove) layer.removeRequested(k, id);
}

// ---- Preview -----------------------------------------------------------------------------------

NotePreview::NotePreview(QWidget* host) : QWidget(host) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(NoteRules::previewSize.toSize());
    hide();
}

void NotePreview::showFor(const QString& text, QPointF point) {
    const NoteRules::PreviewPlace place =
        NoteRules::preview(point, QSizeF(parentWidget()->size()));
    m_text = text;
    m_alignRight = place.alignRight;
    // toAlignedRect rounds outwards, so at a fractional position the bubble can be a pixel larger
    // than previewSize, never smaller.
    setGeometry(place.rect.toAlignedRect());
    raise();
    show();
    update();
}

void NotePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette palette = Palette::of(this);
    QColor fill = palette.card();
    fill.setAlphaF(0.96f);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(palette.rule(), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 7, 7);
    // Up to three lines of the text, the last elided.
    const QFont font = Fonts::sans(Fonts::label);
    const QFontMetricsF fm(font);
    const QRectF inner = box.adjusted(9, 6, -9, -6);
    QString shown = m_text;
    // QTextLayout breaks lines at the Unicode line separator, not at a newline character. One
    // character replaces one, so text positions stay the same.
    shown.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 3; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides where the line wraps, so it must be set before textLength is read.
        line.setLineWidth(inner.width());
        QString part = shown.mid(line.textStart(), line.textLength());
        // When text remains after the third line, that line is built again from its start to the
        // end of the whole text, so elidedText has something to cut and adds the ellipsis.
        // Separators become spaces here, which lets words of later lines fill the row.
        if (i == 2 && line.textStart() + line.textLength() < shown.size())
            part = fm.elidedText(shown.mid(line.textStart()).replace(QChar::LineSeparator, u' '),
                                 Qt::ElideRight, inner.width());
        part.replace(QChar::LineSeparator, u' ');
        lines.append(part.trimmed());
    }
    layout.endLayout();
    p.setFont(font);
    p.setPen(palette.primaryText());
    const double top = inner.center().y() - lines.size() * fm.lineSpacing() / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRectF r(inner.left(), top + double(i) * fm.lineSpacing(), inner.width(),
                       fm.lineSpacing());
        p.drawText(r, (m_alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                   lines[i]);
    }
}

}  // namespace zavora
