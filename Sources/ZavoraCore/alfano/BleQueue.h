// The Bluetooth central's serial queue, "com.zavora.alfano": one thread that owns the Bluetooth
// objects and every piece of the central's state. Work reaches it as queued calls, in order;
// nothing else touches that state, so it needs no lock.
//
// A coroutine on another thread (the GUI thread, in the program) awaits work on the queue with
// `run<T>`: the work receives a `Handoff<T>` and settles it once, now or from a later callback on
// the queue; the coroutine resumes through its own thread's event loop, never inside the call
// that settled it. The first settlement wins; later ones do nothing, so a reply and a time-out
// that race each other resolve the caller once.
//
// Tests build the queue on the calling thread (`Mode::callerThread`): the same queued calls, run
// by the test's own event loop, deterministic under a FakeClock.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "support/Clock.h"

namespace zavora {

namespace detail {
// A context object of the calling thread, for queued resumptions on it.
QObject* bleThreadContext();
}  // namespace detail

// A one-shot result passed from the queue to an awaiting coroutine. Copies share one result.
template <class T>
class Handoff {
public:
    Handoff() : m_state(std::make_shared<State>()) {}

    // Settles with a value or an error; false when it was already settled.
    bool resolve(T value) const {
        return settle([&](State& s) { s.value.emplace(std::move(value)); });
    }
    bool reject(std::exception_ptr error) const {
        return settle([&](State& s) { s.error = std::move(error); });
    }
    template <class E>
    bool fail(E error) const {
        return reject(std::make_exception_ptr(std::move(error)));
    }
    bool settled() const {
        std::lock_guard guard(m_state->lock);
        return m_state->settled;
    }

    // What co_await takes. `start`, if any, runs on `queue` after the caller has suspended.
    class Awaiter {
    public:
        Awaiter(Handoff handoff, QObject* queue, std::function<void(Handoff)> start)
            : m_handoff(std::move(handoff)), m_queue(queue), m_start(std::move(start)) {}
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            QObject* context = detail::bleThreadContext();
            bool settled = false;
            {
                std::lock_guard guard(m_handoff.m_state->lock);
                m_handoff.m_state->handle = handle;
                m_handoff.m_state->context = context;
                settled = m_handoff.m_state->settled;
            }
            if (settled) {
                // Settled before the caller got here: resume from the next loop turn.
                QMetaObject::invokeMethod(
                    context, [handle] { handle.resume(); }, Qt::QueuedConnection);
                return;
            }
            if (m_start) {
                QMetaObject::invokeMethod(
                    m_queue, [h = m_handoff, start = std::move(m_start)] { start(h); },
                    Qt::QueuedConnection);
            }
        }
        T await_resume() {
            State& s = *m_handoff.m_state;
            if (s.error) std::rethrow_exception(s.error);
            return std::move(*s.value);
        }

    private:
        Handoff m_handoff;
        QObject* m_queue;
        std::function<void(Handoff)> m_start;
    };

    // co_await: waits for whoever holds a copy to settle it (from any thread).
    Awaiter wait() const { return Awaiter(*this, nullptr, {}); }

private:
    struct State {
        mutable std::mutex lock;
        bool settled = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> handle;
        QPointer<QObject> context;
    };

    template <class F>
    bool settle(F&& set) const {
        std::coroutine_handle<> handle;
        QPointer<QObject> context;
        {
            std::lock_guard guard(m_state->lock);
            if (m_state->settled) return false;
            m_state->settled = true;
            set(*m_state);
            handle = m_state->handle;
            context = m_state->context;
        }
        if (handle && context) {
            QMetaObject::invokeMethod(
                context.data(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
        return true;
    }

    std::shared_ptr<State> m_state;
};

// No value: the queue only says "done".
using Done = std::monostate;

class BleQueue {
public:
    enum class Mode {
        ownThread,     // a thread of its own named "com.zavora.alfano" (the program)
        callerThread,  // the thread that builds it (tests)
    };
    static constexpr const char* label = "com.zavora.alfano";

    BleQueue(Clock& clock, Mode mode);
    ~BleQueue();
    BleQueue(const BleQueue&) = delete;
    BleQueue& operator=(const BleQueue&) = delete;

    // The object whose thread is the queue; queue-side objects may use it as their parent's
    // thread and as a context for connections.
    QObject* context() const { return m_context.get(); }
    bool onQueue() const { return QThread::currentThread() == m_context->thread(); }
    Clock& clock() const { return m_clock; }

    // Runs `work` on the queue later, without waiting.
    void post(std::function<void()> work) const;
    // Runs `work` on the queue and waits for it (from another thread only; on the queue itself
    // it runs at once).
    void runBlocking(const std::function<void()>& work) const;
    // co_await: `start` runs on the queue with the handoff that resumes the caller.
    template <class T>
    typename Handoff<T>::Awaiter run(std::function<void(Handoff<T>)> start) const {
        return typename Handoff<T>::Awaiter(Handoff<T>(), m_context.get(), std::move(start));
    }
    // On the queue: calls `fire` on the queue once `after` has passed on the clock, unless the
    // handle is destroyed first. Whoever fires must still check that what it fails is the
    // operation that armed it (the firing is itself a queued call).
    std::unique_ptr<ClockTimer> arm(Clock::Duration after, std::function<void()> fire) const;

private:
    Clock& m_clock;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
};

}  // namespace zavora
