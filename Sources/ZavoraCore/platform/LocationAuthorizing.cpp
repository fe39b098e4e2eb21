// The scripted location permission. The lock is never held while `onChange` runs, so the handler
// may read the status again.
#include "platform/LocationAuthorizing.h"

#include <QtGlobal>

namespace zavora {

LocationAuthorization MockLocationAuthorizer::status() const {
    std::lock_guard guard(m_lock);
    return m_status;
}

// The handler is copied in the same locked step that stores the status, then run from the copy. It
// may therefore call `setOnChange` and replace itself without destroying the function that is
// still running.
void MockLocationAuthorizer::setStatus(LocationAuthorization status) {
    std::function<void()> handler;
    {
        std::lock_guard guard(m_lock);
        m_status = status;
        handler = m_onChange;
    }
    // Calling an empty std::function would throw, so with no handler set the status just changes.
    if (handler) handler();
}

std::function<void()> MockLocationAuthorizer::onChange() const {
    std::lock_guard guard(m_lock);
    return m_onChange;
}

void MockLocationAuthorizer::setOnChange(std::function<void()> onChange) {
    std::lock_guard guard(m_lock);
    m_onChange = std::move(onChange);
}

// The status stays as it was and `onChange` does not run; the answer to a request is scripted
// separately with `setStatus`.
void MockLocationAuthorizer::requestAuthorization() {
    std::lock_guard guard(m_lock);
    ++m_requests;
}

void MockLocationAuthorizer::openSystemSettings() {
    std::lock_guard guard(m_lock);
    ++m_settingsOpened;
}

qint64 MockLocationAuthorizer::requests() const {
    std::lock_guard guard(m_lock);
    return m_requests;
}

qint64 MockLocationAuthorizer::settingsOpened() const {
    std::lock_guard guard(m_lock);
    return m_settingsOpened;
}

}  // namespace zavora
