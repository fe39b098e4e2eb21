// The one-shot end of an asynchronous wait that several sources race to finish: a socket signal,
// a deadline timer, a stop request. The first result (a value or an error) wins; every later one
// is refused (`resume` and `fail` return false) and changes nothing. A result that arrives before
// the waiter suspends is kept and returned at once.
//
// The waiting coroutine is resumed through the event loop of the thread that created the
// ResumeOnce, never inside the call that delivered the result, so a signal handler or a timer
// callback never runs the waiter's code on its own stack. Results may be delivered from any
// thread. If the waiting coroutine is destroyed first, a later result resumes nothing.
//
//     auto once = ResumeOnce<QByteArray>::make();
//     ... connect signals and timers that call once->resume(bytes) or once->fail(error) ...
//     QByteArray bytes = co_await once->wait();
#pragma once

#include <QMetaObject>
#include <QObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace zavora {

namespace detail {
// A context object living on the calling thread, for queued resumptions.
QObject* resumeContext();
}  // namespace detail

template <class T>
class ResumeOnce : public std::enable_shared_from_this<ResumeOnce<T>> {
    struct Private {};

public:
    explicit ResumeOnce(Private) : m_context(detail::resumeContext()) {}
    static std::shared_ptr<ResumeOnce> make() { return std::make_shared<ResumeOnce>(Private{}); }

    bool resume(T value) { return deliver(Result(std::in_place_index<1>, std::move(value))); }
    bool fail(std::exception_ptr error) {
        return deliver(Result(std::in_place_index<2>, std::move(error)));
    }
    template <class E>
    bool fail(E error) {
        return fail(std::make_exception_ptr(std::move(error)));
    }
    bool done() const {
        std::lock_guard guard(m_lock);
        return m_accepted;
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<ResumeOnce> once) : m_once(std::move(once)) {}
        Awaiter(Awaiter&& other) noexcept : m_once(std::move(other.m_once)) {}
        Awaiter(const Awaiter&) = delete;
        ~Awaiter() {
            if (!m_once) return;
            std::lock_guard guard(m_once->m_lock);
            if (m_once->m_handle == m_handle) m_once->m_handle = {};
        }
        bool await_ready() const { return m_once->done(); }
        bool await_suspend(std::coroutine_handle<> h) {
            std::lock_guard guard(m_once->m_lock);
            if (m_once->m_accepted) return false;  // arrived meanwhile
            m_handle = h;
            m_once->m_handle = h;
            return true;
        }
        T await_resume() {
            std::unique_lock guard(m_once->m_lock);
            m_once->m_handle = {};
            Result r = std::move(m_once->m_result);
            guard.unlock();
            if (r.index() == 2) std::rethrow_exception(std::get<2>(r));
            return std::move(std::get<1>(r));
        }

    private:
        std::shared_ptr<ResumeOnce> m_once;
        std::coroutine_handle<> m_handle;
    };

    Awaiter wait() { return Awaiter(this->shared_from_this()); }

private:
    using Result = std::variant<std::monostate, T, std::exception_ptr>;

    bool deliver(Result r) {
        {
            std::lock_guard guard(m_lock);
            if (m_accepted) return false;
            m_accepted = true;
            m_result = std::move(r);
            if (!m_handle) return true;  // not suspended yet: await_ready/suspend will see it
        }
        std::weak_ptr<ResumeOnce> weak = this->shared_from_this();
        QMetaObject::invokeMethod(
            m_context,
            [weak] {
                auto self = weak.lock();
                if (!self) return;
                std::coroutine_handle<> h;
                {
                    std::lock_guard guard(self->m_lock);
                    h = std::exchange(self->m_handle, {});
                }
                if (h) h.resume();
            },
            Qt::QueuedConnection);
        return true;
    }

    mutable std::mutex m_lock;
    QObject* m_context;
    bool m_accepted = false;
    Result m_result;
    std::coroutine_handle<> m_handle;
};

}  // namespace zavora
