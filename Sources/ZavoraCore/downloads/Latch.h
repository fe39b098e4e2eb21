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
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() const { return m_state->set; }
        void await_suspend(std::coroutine_handle<> h) { m_state->waiters.push_back(h); }
        void await_resume() const {}

    private:
        std::shared_ptr<State> m_state;
    };

    Awaiter wait() const { return Awaiter(m_state); }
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
