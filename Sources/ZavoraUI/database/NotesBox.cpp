// The notes box (see NotesBox.h).
#include "ZavoraUI/database/NotesBox.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

// Frames a plain text editor by painting around and behind it. The constructor takes away the
// editor's own frame and fill so the box's background shows through, and installs the box as its
// event filter. A focus change in the editor repaints the box, and paintEvent then asks the editor
// itself whether the ring is due, so no focus state is stored.
NotesBox::NotesBox(QPlainTextEdit* edit, int height, QWidget* parent)
    : QWidget(parent), m_edit(edit) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(edit);
    edit->setFrameShape(QFrame::NoFrame);
    edit->viewport()->setAutoFillBackground(false);
    edit->setAutoFillBackground(false);
    edit->setFont(Fonts::sans(Fonts::body));
    edit->installEventFilter(this);
    setFixedHeight(height);
}

bool NotesBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The event goes on to the editor; returning true here would swallow its focus changes.
    return QWidget::eventFilter(watched, event);
}

void NotesBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    p.setPen(QPen(pal.rule(), 1));
    p.setBrush(pal.detail());
    // Half a pixel inwards, the 1 px pen covers whole pixels instead of being half clipped at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, 4, 4);
    if (m_edit->hasFocus()) Paint::focusRing(p, QRectF(rect()), 4, pal);
}

}  // namespace zavora
