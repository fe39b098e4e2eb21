// Window placement (see WindowPlacement.h). The window is watched for its close; quitting from
// the menu or a session manager's signal may end the program without one, so the application's
// aboutToQuit saves too.
#include "ZavoraUI/shell/WindowPlacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "support/Settings.h"

namespace zavora {

WindowPlacement::WindowPlacement(QWidget* window, Settings& settings, QString key)
    : QObject(window), m_window(window), m_settings(&settings), m_key(std::move(key)) {
    window->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPlacement::save);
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

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) save();
    return QObject::eventFilter(watched, event);
}

}  // namespace zavora
