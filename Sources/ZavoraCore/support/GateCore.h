// The mechanism behind AsyncGate (also named SerialGate): a first-in-first-out async lock for
// coroutines on one thread (the thread that created the gate). One task holds the gate; the
// others wait in arrival order without blocking the thread.
//
// Taking the gate gives a `GateHold`, which gives the gate back when it is destroyed (or on
// `release()`), so a holder whose task throws or returns early gives it back too. Giving back
// hands the gate straight to the oldest waiter (no newcomer can take it in between) and resumes
// that waiter through the event loop, never inside the call that gave the gate back.
//
// A waiter may be cancelled through its stop token: it leaves the queue, is resumed through the
// event loop and gets an empty hold (false); a cancelled waiter is skipped when the gate is
// handed on. A token that is already stopped never takes the gate.
//
// The gate is not reentrant. A gate destroyed while tasks wait for it leaves them suspended.
// Holds, waiters and stop callbacks live in coroutine frames the gate does not own, and may
// outlive it: they reach the gate only through a shared link that the gate empties when it goes,
// so one destroyed, released or stopped after its gate touches nothing of it. A stop callback may
// run on another thread, so the link's lock covers the gate's going and the callback's hop.
#pragma once

#include <QObject>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace zavora {

class GateCore;

// What outlives a gate: the way back to it while it lives.
struct GateLink {
    std::mutex lock;           // taken where another thread may read `gate` (stop callbacks)
    GateCore* gate = nullptr;  // cleared when the gate is destroyed
};

// Proof of holding a gate; gives it back on destruction. Empty after a cancelled wait.
class [[nodiscard]] GateHold {
public:
    GateHold() = default;
    GateHold(GateHold&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
    GateHold& operator=(GateHold&& other) noexcept;
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;
    ~GateHold() { release(); }

    // True while this hold owns the gate.
    explicit operator bool() const { return m_gate != nullptr; }
    // Gives the gate back now; later calls and the destructor do nothing more.
    void release();

private:
    friend class GateCore;
    explicit GateHold(std::shared_ptr<GateLink> gate) : m_gate(std::move(gate)) {}
    std::shared_ptr<GateLink> m_gate;
};

class GateCore {
    struct Waiter;

public:
    GateCore();
    ~GateCore();
    GateCore(const GateCore&) = delete;
    GateCore& operator=(const GateCore&) = delete;

    // What `co_await` takes: resumes with a hold of the gate, or an empty hold when cancelled.
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<GateLink> gate, std::stop_token stop)
            : m_gate(std::move(gate)), m_stop(std::move(stop)) {}
        // The compiler may move an awaiter before it is awaited; it holds nothing yet then.
        Awaiter(Awaiter&& other) noexcept
            : m_gate(other.m_gate), m_stop(std::move(other.m_stop)), m_granted(other.m_granted) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter();

        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        GateHold await_resume();

    private:
        struct OnStop {
            std::shared_ptr<GateLink> gate;
            std::shared_ptr<Waiter> waiter;
            void operator()() const;
        };
        std::shared_ptr<GateLink> m_gate;
        std::stop_token m_stop;
        bool m_granted = false;
        std::shared_ptr<Waiter> m_waiter;
        std::optional<std::stop_callback<OnStop>> m_onStop;
    };

    Awaiter take(std::stop_token stop) { return Awaiter(m_link, std::move(stop)); }
    // Hands the gate to the oldest waiter that is not cancelled, or frees it. On a free gate it
    // does nothing.
    void giveBack();

    bool busy() const { return m_busy; }
    std::size_t waiting() const { return m_queue.size(); }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        std::stop_token stop;
        bool granted = false;  // handed the gate; its resumption is queued
        bool resumed = false;
        bool gone = false;  // its coroutine went away before it was resumed
    };

    void post(std::shared_ptr<Waiter> waiter);
    void cancel(const std::shared_ptr<Waiter>& waiter);
    void unlink(const std::shared_ptr<Waiter>& waiter);

    std::shared_ptr<GateLink> m_link;
    bool m_busy = false;
    std::deque<std::shared_ptr<Waiter>> m_queue;
    // Lives on the gate's thread: resumptions are queued calls on it, dropped with the gate.
    QObject m_context;
};

}  // namespace zavora
