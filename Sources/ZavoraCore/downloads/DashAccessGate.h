// The downloads store's dash access gate: a first-in-first-out async lock on the GUI thread that
// lets one task at a time talk to the loggers. Two kinds of users: manual runs, listings, joins,
// disconnections and the automatic cycle wait for it in arrival order (`acquire`); the store's
// periodic work (a search step, a network change, the local-network check) takes it only when it
// is free and never waits (`tryTake`).
//
// Releasing hands the gate straight to the oldest waiter (it stays held, so nobody can take it in
// between) and resumes that waiter through the event loop, never inside `release`. A waiter
// cannot be cancelled: it keeps its place and sees a cancellation in its own work. `onFree` runs
// each time the gate becomes free with nobody waiting (the store retries a local-network check
// that found it held). Not re-entrant; every holder releases exactly once.
#pragma once

#include <QObject>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

namespace zavora {

class DashAccessGate {
    struct Waiter {
        std::coroutine_handle<> handle;
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(DashAccessGate* gate) : m_gate(gate) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() {}

    private:
        DashAccessGate* m_gate;
    };

    DashAccessGate() = default;
    DashAccessGate(const DashAccessGate&) = delete;
    DashAccessGate& operator=(const DashAccessGate&) = delete;

    Awaiter acquire() { return Awaiter(this); }
    bool tryTake();
    void release();

    bool held() const { return m_held; }
    std::size_t waiting() const { return m_waiters.size(); }

    std::function<void()> onFree;

private:
    bool m_held = false;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
    // Queued resumptions are delivered through it and dropped with the gate.
    QObject m_context;
};

}  // namespace zavora
