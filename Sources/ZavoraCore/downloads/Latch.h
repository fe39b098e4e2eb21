// A one-shot event for coroutines on the GUI thread: tasks wait until it is set; setting it
// resumes every waiter through the event loop (never inside `set`), and a wait on a set latch
// returns at once. The store uses it to let a disconnection wait for the end of the transfer it
// cancelled.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <vector>

namespace zavora {

class Latch {
    struct State {
        bool set = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    // Holds the state by plain pointer (trivially destroyed, as awaiters should be here); the
    // latch must outlive the task that waits on it.
    class Awaiter {
    public:
        explicit Awaiter(State* state) : m_state(state) {}
        bool await_ready() const { return m_state->set; }
        void await_suspend(std::coroutine_handle<> h) { m_state->waiters.push_back(h); }
        void await_resume() const {}

    private:
        State* m_state;
    };

    // Await a named awaiter: `Latch::Awaiter ended = latch.wait(); co_await ended;`.
    Awaiter wait() const { return Awaiter(m_state.get()); }
    bool isSet() const { return m_state->set; }
    void set() {
        if (m_state->set) return;
        m_state->set = true;
        for (std::coroutine_handle<> h : std::exchange(m_state->waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace zavora
