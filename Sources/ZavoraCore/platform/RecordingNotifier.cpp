// The recording notifier.
#include "platform/RecordingNotifier.h"

namespace zavora {

// One lock guards the flag, the request count and the list, and the getters return copies, so a
// test can read them while other threads notify.
void RecordingNotifier::setAuthorized(bool authorized) {
    std::lock_guard guard(m_lock);
    m_authorized = authorized;
}

qint64 RecordingNotifier::authorizationRequests() const {
    std::lock_guard guard(m_lock);
    return m_requests;
}

QList<RecordingNotifier::Notification> RecordingNotifier::notifications() const {
    std::lock_guard guard(m_lock);
    return m_notifications;
}

QCoro::Task<bool> RecordingNotifier::requestAuthorization() {
    // The body has no co_await, so the lock is never held across a suspension.
    std::lock_guard guard(m_lock);
    ++m_requests;
    co_return m_authorized;
}

QCoro::Task<> RecordingNotifier::notify(QString title, QString body) {
    std::lock_guard guard(m_lock);
    m_notifications.append({std::move(title), std::move(body)});
    co_return;
}

}  // namespace zavora
