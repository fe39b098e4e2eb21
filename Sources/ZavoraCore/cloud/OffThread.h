// Runs a synchronous function on the thread pool and awaits it from a coroutine on the GUI
// thread: the core's cycle steps read and hash whole session files, so they never run on the
// thread that paints. Whatever the function throws is caught on the pool thread and thrown again
// in the awaiting coroutine, unchanged (QtConcurrent alone would turn it into
// QUnhandledException). The coroutine resumes from the event loop when the result is ready.
#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace zavora {

namespace detail {
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
};
}  // namespace detail

template <class F>
auto offThread(F fn) -> QCoro::Task<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    auto future = QtConcurrent::run([fn = std::move(fn)]() mutable {
        detail::Outcome<T> out;
        try {
            if constexpr (std::is_void_v<T>) {
                fn();
            } else {
                out.value.emplace(fn());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    detail::Outcome<T> out = co_await future;
    if (out.error) std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*out.value);
}

}  // namespace zavora
