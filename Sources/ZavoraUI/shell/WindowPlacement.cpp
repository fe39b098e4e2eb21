// Window placement (see WindowPlacement.h). The window is watched for its close; quitting from the
// menu or a session manager's signal may end the program without one, so the application's
// aboutToQuit saves too. The window is also watched after it is shown until the window manager has
// told its frame, and one more fit with the real frame follows: a frame taller than the allowance
// would push the window past the screen's edge, a thinner one would leave a stored placement
// against the top edge lower than stored; a window manager that put the frame where the content was
// asked to be gets the content moved back there.
#include "ZavoraUI/shell/WindowPlacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "support/Settings.h"

namespace zavora {

namespace {

// The screen a window belongs to: the one under its middle, else the one Qt gave it.
QScreen* screenOf(const QWidget& window) {
    if (QScreen* under = QGuiApplication::screenAt(window.geometry().center())) return under;
    if (QScreen* own = window.screen()) return own;
    return QGuiApplication::primaryScreen();
}

// Moves `outer` along one axis so that it lies inside [low, low + room); a window longer than the
// room keeps its start at `low` (its title bar and its left side stay reachable).
int clampStart(int start, int length, int low, int room) {
    if (start + length > low + room) start = low + room - length;
    return std::max(start, low);
}

}  // namespace

std::function<QRect(const QWidget&)> WindowPlacement::freeArea = [](const QWidget& window) {
    const QScreen* screen = screenOf(window);
    return screen ? screen->availableGeometry() : QRect();
};

WindowPlacement::WindowPlacement(QWidget* window, Settings& settings, QString key)
    : QObject(window), m_window(window), m_settings(&settings), m_key(std::move(key)) {
    window->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPlacement::save);
}

QRect WindowPlacement::fitted(const QRect& window, const QRect& available, const QMargins& frame,
                              const QSize& minimum, bool centre) {
    if (!available.isValid() || !window.isValid()) return window;
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    const QSize size = window.size().boundedTo(room).expandedTo(minimum);
    QRect outer = QRect(window.topLeft(), size).marginsAdded(frame);
    if (centre) {
        outer.moveTopLeft({available.x() + (available.width() - outer.width()) / 2,
                           available.y() + (available.height() - outer.height()) / 2});
    }
    outer.moveTopLeft({clampStart(outer.x(), outer.width(), available.x(), available.width()),
                       clampStart(outer.y(), outer.height(), available.y(), available.height())});
    return outer.marginsRemoved(frame);
}

bool WindowPlacement::place() {
    const bool restored = restore();
    m_stored.reset();
    if (restored && m_window) m_stored = m_window->geometry();
    fit(!restored, frameAllowance);
    m_fitAgain = true;
    if (m_window) m_wanted = m_window->geometry().topLeft();
    return restored;
}

QPoint WindowPlacement::framedAt(const QPoint& wanted, const QRect& inner, const QRect& outer) {
    if (outer.topLeft() == wanted && inner.topLeft() != wanted) return wanted;
    return inner.topLeft();
}

QRect WindowPlacement::framedPlacement(const std::optional<QRect>& stored, const QPoint& wanted,
                                       const QRect& inner, const QRect& outer,
                                       const QRect& available, const QSize& minimum) {
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QPoint at = framedAt(wanted, inner, outer);
    const QRect start = stored && at == wanted ? *stored : QRect(at, inner.size());
    return fitted(start, available, frame, minimum, false);
}

void WindowPlacement::fit(bool centre, const QMargins& frame) {
    if (!m_window || (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    if (!freeArea) return;
    const QRect now = m_window->geometry();
    const QRect wanted = fitted(now, freeArea(*m_window), frame, m_window->minimumSize(), centre);
    if (wanted != now) m_window->setGeometry(wanted);
}

bool WindowPlacement::restore() {
    if (!m_window || !m_settings) return false;
    const QString text = m_settings->text(m_key);
    if (text.isEmpty()) return false;
    const QByteArray geometry = QByteArray::fromBase64(text.toLatin1());
    return !geometry.isEmpty() && m_window->restoreGeometry(geometry);
}

void WindowPlacement::save() {
    if (!m_window || !m_settings) return;
    m_settings->setValue(m_key, QString::fromLatin1(m_window->saveGeometry().toBase64()));
}

void WindowPlacement::settle() {
    if (!m_window || (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect inner = m_window->geometry();
    const QRect area = freeArea ? freeArea(*m_window) : QRect();
    const QRect at = framedPlacement(m_stored, m_wanted, inner, m_window->frameGeometry(), area,
                                     m_window->minimumSize());
    if (at != inner) m_window->setGeometry(at);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Close) save();
        // The frame is told by the window manager after the window is shown, with a move of the
        // window when the window manager moved it, else with no event of its own: the first event
        // after it is known (often a paint) settles the window, once that event is handled.
        if (m_fitAgain && m_window->isVisible() &&
            m_window->frameGeometry() != m_window->geometry()) {
            m_fitAgain = false;
            QMetaObject::invokeMethod(this, &WindowPlacement::settle, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zavora
