// The dash access gate (see DashAccessGate.h).
#include "downloads/DashAccessGate.h"

namespace zavora {

bool DashAccessGate::Awaiter::await_ready() {
    // A false result makes the caller suspend and queue up; a free gate is taken on the spot.
    if (m_gate->m_held) return false;
    m_gate->m_held = true;
    return true;
}

void DashAccessGate::Awaiter::await_suspend(std::coroutine_handle<> handle) {
    m_gate->m_waiters.push_back(std::make_shared<Waiter>(Waiter{handle}));
}

bool DashAccessGate::tryTake() {
    if (m_held) return false;
    m_held = true;
    return true;
}

void DashAccessGate::release() {
    if (!m_held) return;
    if (!m_waiters.empty()) {
        // The oldest waiter inherits the gate: m_held stays true, so a tryTake before the queued
        // resume fails. Resuming from the event loop keeps the waiter's code out of the releaser's
        // call.
        const std::shared_ptr<Waiter> next = m_waiters.front();
        m_waiters.pop_front();
        QMetaObject::invokeMethod(
            &m_context, [next] { next->handle.resume(); }, Qt::QueuedConnection);
        return;
    }
    m_held = false;
    if (onFree) onFree();
}

}  // namespace zavora
