// FIFO handing-on of the gate. Every resumption is a queued call on the gate's context object:
// the giver finishes its own work (and its stack unwinds) before the next holder runs, and a
// stop request from another thread reaches the queue only on the gate's thread.
#include "support/GateCore.h"

#include <QMetaObject>
#include <algorithm>

namespace zavora {

GateHold& GateHold::operator=(GateHold&& other) noexcept {
    if (this != &other) {
        release();
        m_gate = std::exchange(other.m_gate, nullptr);
    }
    return *this;
}

void GateHold::release() {
    // Holds are released on the gate's thread, where the gate is also destroyed.
    if (auto link = std::exchange(m_gate, nullptr); link && link->gate) link->gate->giveBack();
}

GateCore::GateCore() : m_link(std::make_shared<GateLink>()) { m_link->gate = this; }

GateCore::~GateCore() {
    std::lock_guard<std::mutex> g(m_link->lock);
    m_link->gate = nullptr;
}

void GateCore::post(std::shared_ptr<Waiter> waiter) {
    QMetaObject::invokeMethod(
        &m_context,
        [this, waiter = std::move(waiter)] {
            if (waiter->gone) {
                // Its coroutine is no more; a gate handed to it must go on.
                if (waiter->granted) giveBack();
                return;
            }
            waiter->resumed = true;
            waiter->handle.resume();
        },
        Qt::QueuedConnection);
}

void GateCore::unlink(const std::shared_ptr<Waiter>& waiter) {
    auto it = std::find(m_queue.begin(), m_queue.end(), waiter);
    if (it != m_queue.end()) m_queue.erase(it);
}

void GateCore::cancel(const std::shared_ptr<Waiter>& waiter) {
    // Already handed the gate (or already resumed): the hand-over stands.
    if (waiter->granted || waiter->resumed || waiter->gone) return;
    const auto it = std::find(m_queue.begin(), m_queue.end(), waiter);
    if (it == m_queue.end()) return;
    m_queue.erase(it);
    post(waiter);
}

void GateCore::giveBack() {
    while (!m_queue.empty()) {
        std::shared_ptr<Waiter> next = std::move(m_queue.front());
        m_queue.pop_front();
        if (next->stop.stop_requested()) {
            post(std::move(next));  // resumes with an empty hold
            continue;
        }
        next->granted = true;  // the gate stays busy: it passes straight to this waiter
        post(std::move(next));
        return;
    }
    m_busy = false;
}

// The gate is alive while it is awaited: `take` was just called on it, on its thread.
bool GateCore::Awaiter::await_ready() {
    if (m_stop.stop_requested()) return true;
    GateCore* gate = m_gate->gate;
    if (gate->m_busy) return false;
    gate->m_busy = true;
    m_granted = true;
    return true;
}

void GateCore::Awaiter::await_suspend(std::coroutine_handle<> handle) {
    m_waiter = std::make_shared<Waiter>();
    m_waiter->handle = handle;
    m_waiter->stop = m_stop;
    m_gate->gate->m_queue.push_back(m_waiter);
    if (m_stop.stop_possible()) m_onStop.emplace(m_stop, OnStop{m_gate, m_waiter});
}

void GateCore::Awaiter::OnStop::operator()() const {
    // May run on any thread: hop to the gate's thread before touching the queue. Under the link's
    // lock the gate cannot go between the check and the hop; once it is gone there is no queue
    // to leave. The hop runs only while the gate's context (and so the gate) lives.
    std::lock_guard<std::mutex> g(gate->lock);
    GateCore* live = gate->gate;
    if (!live) return;
    QMetaObject::invokeMethod(
        &live->m_context, [live, w = waiter] { live->cancel(w); }, Qt::QueuedConnection);
}

GateHold GateCore::Awaiter::await_resume() {
    m_onStop.reset();
    if (m_waiter) m_granted = m_waiter->granted;
    return m_granted ? GateHold(m_gate) : GateHold();
}

GateCore::Awaiter::~Awaiter() {
    m_onStop.reset();
    if (m_waiter && !m_waiter->resumed) {
        // The coroutine was destroyed while it waited: leave the queue, and if the gate was
        // already handed over, the queued resumption passes it on. A gate already gone has no
        // queue left to leave.
        m_waiter->gone = true;
        if (GateCore* gate = m_gate ? m_gate->gate : nullptr) gate->unlink(m_waiter);
    }
}

}  // namespace zavora
