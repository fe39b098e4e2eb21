// Deadlines of the exchanges with a logger that can hang. `withListingTimeout` bounds one
// listing exchange (who the logger is, or its session list) by a fixed number of seconds;
// `withDownloadWatchdog` bounds one transfer twice: no data for `inactivity` seconds, or a total
// time derived from the session's size. Both run the operation with a stop token of their own,
// request its stop when a deadline passes, and return only after the operation has ended, so the
// caller never races a transfer that is still writing. The numbers live in `DownloadTimeouts`.
//
// Time is the injected steady clock: a change of the computer's date never fires or delays a
// deadline, and tests drive them with a FakeClock. The transfer marks data through `Activity`
// (from any thread); the watcher polls it on the caller's thread.
#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "devices/DashError.h"
#include "support/Clock.h"

namespace zavora {

struct DownloadTimeouts {
    double inactivity = 15;
    double minTotal = 60;
    double bytesPerSecond = 50'000;
    double totalSlack = 30;
    double listing = 45;

    // max(minTotal, size / bytesPerSecond + totalSlack), in seconds.
    double total(qint64 size) const;
    bool operator==(const DownloadTimeouts&) const = default;
};

// The time of the latest data of one transfer; shared by its progress handler and its watchdog.
class Activity {
public:
    explicit Activity(Clock& clock) : m_clock(clock) {}
    // Called from any thread on every progress report.
    void mark();
    std::optional<Clock::TimePoint> last() const;

private:
    Clock& m_clock;
    mutable std::mutex m_lock;
    std::optional<Clock::TimePoint> m_last;
};

namespace detail {

// Shortest text that reads back to the same number, with at least one decimal ("15.0").
QString secondsText(double seconds);
// The watchdog's watcher: resolves to the deadline error, or to none when stopped first.
QCoro::Task<std::optional<DashError>> watch(Clock& clock, double inactivity, double total,
                                            std::shared_ptr<Activity> activity,
                                            std::stop_token stop);
// The listing timer: the timeout error, or none when stopped first.
QCoro::Task<std::optional<DashError>> listingTimer(Clock& clock, double seconds,
                                                   std::stop_token stop);

// Runs a watcher beside an operation: the operation gets a token that stops with the caller's
// and when the watcher fires; the watcher is stopped when the operation ends. The result is the
// watcher's error if it fired, else the operation's result or failure.
template <typename T>
QCoro::Task<T> raced(std::function<QCoro::Task<T>(std::stop_token)> operation,
                     std::function<QCoro::Task<std::optional<DashError>>(std::stop_token)> watcher,
                     std::stop_token outer) {
    auto inner = std::make_shared<std::stop_source>();
    auto watcherStop = std::make_shared<std::stop_source>();
    std::stop_callback linkOuter(outer, [inner] { inner->request_stop(); });
    auto fired = std::make_shared<std::optional<DashError>>();

    // The watcher runs eagerly until its first wait; when it resolves with an error it stops the
    // operation.
    auto runWatcher = [](decltype(watcher) w, std::stop_token stop,
                         std::shared_ptr<std::stop_source> inner,
                         std::shared_ptr<std::optional<DashError>> fired) -> QCoro::Task<> {
        QCoro::Task<std::optional<DashError>> watching = w(stop);
        std::optional<DashError> e = co_await watching;
        if (e) {
            *fired = *e;
            inner->request_stop();
        }
    };
    QCoro::Task<> watching = runWatcher(watcher, watcherStop->get_token(), inner, fired);

    std::exception_ptr failure;
    std::optional<T> value;
    try {
        const std::stop_token token = inner->get_token();
        QCoro::Task<T> running = operation(token);
        T result = co_await running;
        value.emplace(std::move(result));
    } catch (...) {
        failure = std::current_exception();
    }
    watcherStop->request_stop();
    co_await watching;
    if (*fired) throw **fired;
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
}

}  // namespace detail

// The operation's result, or `DashError::downloadStalled` / `downloadTooLong` (logged on the
// "download" category) when a deadline passes first.
template <typename T>
QCoro::Task<T> withDownloadWatchdog(Clock& clock, double inactivity, double total,
                                    std::shared_ptr<Activity> activity,
                                    std::function<QCoro::Task<T>(std::stop_token)> operation,
                                    std::stop_token stop = {}) {
    Clock* c = &clock;
    return detail::raced<T>(
        std::move(operation),
        [c, inactivity, total, activity](std::stop_token s) {
            return detail::watch(*c, inactivity, total, activity, s);
        },
        std::move(stop));
}

// The operation's result, or `DashError::listingTimeout` (logged) after `seconds`.
template <typename T>
QCoro::Task<T> withListingTimeout(Clock& clock, double seconds,
                                  std::function<QCoro::Task<T>(std::stop_token)> operation,
                                  std::stop_token stop = {}) {
    Clock* c = &clock;
    return detail::raced<T>(
        std::move(operation),
        [c, seconds](std::stop_token s) { return detail::listingTimer(*c, seconds, s); },
        std::move(stop));
}

}  // namespace zavora
