// The analysis tab's popover frame (see Popover.h).
#include "ZavoraUI/kit/Popover.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PopupAccessibility.h"

namespace zavora {

namespace {
constexpr int kGap = 8;
}

Popover::Popover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    PopupAccessibility::install();
    // Closing deletes the popover, so an owner must not keep using a plain pointer to it
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::NoFrame);
}

QPoint Popover::place(const QRect& anchor, const QSize& size, const QRect& screen) {
    // QRect::right() is the last pixel inside, hence the + 1 here and below. An anchor at 900, 50
    // wide, gives x = 958; a 300 px popover would pass a 1000 px screen, so it flips to 900 - 8 -
    // 300 = 592.
    int x = anchor.right() + 1 + kGap;
    if (x + size.width() > screen.right() + 1) x = anchor.left() - kGap - size.width();
    // The inner max keeps the clamp's bounds in order when the popover is wider than the screen;
    // it then sits at the left edge.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    int y = anchor.center().y() - size.height() / 2;
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

QPoint Popover::beside(const QWidget* anchor, const QSize& size) {
    // Stands in when there is no anchor or no screen; without an anchor the popover lands at (8,
    // 0).
    QRect screen(0, 0, 1 << 20, 1 << 20);
    QRect at;
    if (anchor) {
        at = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        if (QScreen* s = anchor->screen()) screen = s->availableGeometry();
        // Inside the anchor's window where it fits, never over its title, its menu bar or off its
        // edges.
        QRect window = anchor->window()->geometry();
        // Moving the top edge down shortens the window, so the fit test below counts only the
        // space under the menu bar.
        if (const auto* main = qobject_cast<const QMainWindow*>(anchor->window()))
            if (const QWidget* menu = main->menuWidget(); menu && menu->isVisible())
                window.setTop(menu->mapToGlobal(QPoint(0, menu->height())).y());
        if (window.height() >= size.height() && window.width() >= size.width())
            screen = screen.intersected(window);
    }
    return place(at, size, screen);
}

void Popover::popup(QWidget* anchor) {
    PopupAccessibility::nameAfter(this, anchor);
    // The size must be settled before beside() reads it to choose the position.
    adjustSize();
    move(beside(anchor, size()));
    show();
    activateWindow();
    setFocus();
    // The focus chain can lead out of the popover when it has no children; the focus then stays on
    // the frame, which still gets Escape.
    if (QWidget* first = nextInFocusChain(); first && isAncestorOf(first)) first->setFocus();
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    p.setPen(QPen(pal.rule(), 1));
    p.setBrush(pal.card());
    // The half-pixel inset puts the 1 px pen on whole pixels, inside the frame.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Hiding is the common end of Escape, an outside click and a close by the owner, so the signal is
// sent here. m_told is set before emitting, so a slot that hides the popover again causes no
// second signal.
void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (m_told) return;
    m_told = true;
    emit closed();
}

}  // namespace zavora
