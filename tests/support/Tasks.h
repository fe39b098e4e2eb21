// Running a coroutine from a test. `Outcome` is what a task came to: whether it ended, its value
// (true for a void task that succeeded) and what it threw. `capture` is the coroutine that fills
// an outcome; `start` begins a task and hands back a shared outcome, so a task that outlives the
// test's wait writes nowhere it should not. `result` runs the event loop in real time until a task
// ends and gives its value or rethrows its failure; `failureOf<E>` gives the E it failed with.
// A test that drives a FakeClock moves the clock itself and reads the outcome (or calls `result`
// once the task is ready: it then returns at once).
//
// With an error type E, `Outcome<T, E>` keeps a failure of that type as it is in `error` and any
// other in `other`; without one, every failure is `error`, and `errorAs<X>()` looks inside.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace velmora_test {

template <class T>
using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

template <class T, class E = void>
struct Outcome {
    bool done = false;
    std::optional<Value<T>> value;
    std::optional<E> error;    // a failure of type E
    std::exception_ptr other;  // any other failure

    bool succeeded() const { return done && !error && !other; }
    void fail(std::exception_ptr p) {
        try {
            std::rethrow_exception(p);
        } catch (const E& e) {
            error = e;
        } catch (...) {
            other = p;
        }
    }
};

template <class T>
struct Outcome<T, void> {
    bool done = false;
    std::optional<Value<T>> value;
    std::exception_ptr error;

    bool succeeded() const { return done && !error; }
    void fail(std::exception_ptr p) { error = p; }
    // The failure as X; none when the task succeeded or failed otherwise.
    template <class X>
    std::optional<X> errorAs() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const X& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Awaits a task the caller keeps and fills `out` (which the caller keeps too) when it ends.
template <class T, class Out>
QCoro::Task<> settle(QCoro::Task<T>& task, Out& out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out.value = true;
        } else {
            T got = co_await task;
            out.value.emplace(std::move(got));
        }
    } catch (...) {
        out.fail(std::current_exception());
    }
    out.done = true;
}

// Takes the task over and fills `*out` when it ends; the caller keeps `*out` and the returned
// coroutine while it waits.
template <class T, class E>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T, E>* out) {
    co_await settle(task, *out);
}

namespace detail {
template <class T, class Out>
QCoro::Task<> settleShared(QCoro::Task<T>& task, std::shared_ptr<Out> out) {
    co_await settle(task, *out);
}
template <class T, class Out>
QCoro::Task<> captureShared(QCoro::Task<T> task, std::shared_ptr<Out> out) {
    co_await settle(task, *out);
}
}  // namespace detail

// Begins the task (it runs to its first wait) and gives the outcome it fills. `Out` may be a
// folder's own outcome type derived from Outcome<T>.
template <class Out, class T>
std::shared_ptr<Out> startInto(QCoro::Task<T>&& task) {
    auto out = std::make_shared<Out>();
    detail::captureShared(std::move(task), out);
    return out;
}

template <class T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T>&& task) {
    return startInto<Outcome<T>>(std::move(task));
}

// Runs the event loop until `done` holds or `ms` of real time pass (a 20 ms tick keeps it from
// sleeping through the limit); objects deleted later are deleted on the way.
template <class P>
bool spinUntil(P done, int ms) {
    QTimer tick;
    tick.start(20);
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// The task's value, its failure rethrown. A task still running after `ms` of real time throws
// std::runtime_error("a tarefa não terminou").
template <class T>
T result(QCoro::Task<T>& task, int ms = 30000) {
    auto out = std::make_shared<Outcome<T>>();
    auto settling = detail::settleShared(task, out);
    if (!spinUntil([&] { return out->done; }, ms))
        throw std::runtime_error("a tarefa não terminou");
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

template <class T>
T result(QCoro::Task<T>&& task, int ms = 30000) {
    QCoro::Task<T> owned = std::move(task);
    return result(owned, ms);
}

// The E the task failed with; fails the test (and gives none) when it succeeded or failed with
// something else.
template <class E, class T>
std::optional<E> failureOf(QCoro::Task<T>& task, int ms = 30000) {
    try {
        result(task, ms);
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "failed with another error: " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "succeeded";
    return std::nullopt;
}

template <class E, class T>
std::optional<E> failureOf(QCoro::Task<T>&& task, int ms = 30000) {
    QCoro::Task<T> owned = std::move(task);
    return failureOf<E>(owned, ms);
}

}  // namespace velmora_test
