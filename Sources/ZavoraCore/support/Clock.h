// The one clock that decides behaviour: deadlines, watchdogs, loop waits, retry delays and the
// age rules of the sync driver all read `now()` and wait through `schedule` or `sleep`, never
// through QTimer or the system clock directly. The program uses `SystemClock` (the steady clock
// for waits, the system's UTC time for dates); tests inject a `FakeClock` and move time forward
// by hand, so a 300 s wait takes no real time and a test never sleeps.
//
// Waits are one-shot timers that fire on the thread that scheduled them, through its event loop:
// a coroutine awaiting `sleep` resumes from the event loop, never inside the call that fired the
// timer. Destroying the timer handle cancels it; a timer that already fired does nothing more.
//
//     if (!co_await clock.sleep(3s, stop)) co_return;  // stopped while waiting
//
// `now()` and `wallNow()` may be called from any thread; `schedule` and `sleep` only from a
// thread with an event loop.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zavora {

// A scheduled one-shot timer; destroying it cancels the timer if it has not fired.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
};

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    // Steady time: never steps, only moves forward.
    virtual TimePoint now() const = 0;
    // The current date and time (UTC), for dates that are shown or stored, never for waits.
    virtual QDateTime wallNow() const = 0;
    // Calls `fire` once, from the calling thread's event loop, when `after` has passed (at once
    // on the next loop turn when it is zero or negative), unless the handle is destroyed first.
    [[nodiscard]] virtual std::unique_ptr<ClockTimer> schedule(Duration after,
                                                               std::function<void()> fire) = 0;

    // co_await: true when `after` has passed, false when `stop` was requested first (at once if
    // it already was). Resumes through the event loop either way.
    QCoro::Task<bool> sleep(Duration after, std::stop_token stop = {});

    // Seconds as a duration (whole nanoseconds, truncated; NaN and negatives are zero, huge values
    // saturate), and back.
    static Duration fromSeconds(double seconds);
    static double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

    // The process's system clock.
    static Clock& system();
};

namespace detail {

// What `Clock::sleep` awaits: a copyable handle on state that lives on the sleeping thread. The
// coroutine library may copy an awaiter before suspending; every copy shares one wait.
class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, Clock::Duration after, std::stop_token stop);

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

}  // namespace detail

// The live clock: std::chrono::steady_clock and precise QTimers.
class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<ClockTimer> schedule(Duration after, std::function<void()> fire) override;
};

// A clock for tests: time stands still until `advance` moves it. Advancing fires the due timers
// in deadline order (scheduling order among equals), each at its own deadline, and runs the event
// loop after each one, so that a coroutine woken by a timer can schedule the next wait within the
// same advance: advancing 60 s through a loop that waits 5 s turns it twelve times.
class FakeClock final : public Clock {
public:
    // The wall clock starts at `wallStart` (2026-01-05 12:00:00 UTC by default).
    explicit FakeClock(QDateTime wallStart = {});
    ~FakeClock() override;

    TimePoint now() const override;
    QDateTime wallNow() const override;
    std::unique_ptr<ClockTimer> schedule(Duration after, std::function<void()> fire) override;

    // Moves time forward by `d` (nothing for zero or negative), firing what falls due on the way;
    // `advance(0)` fires what is already due and runs the event loop.
    void advance(Duration d);
    void advanceSeconds(double seconds) { advance(fromSeconds(seconds)); }
    // Timers scheduled and not yet fired or cancelled.
    std::size_t pending() const;
    // Time until the earliest pending timer, if any.
    std::optional<Duration> nextDeadline() const;
    // Steps the wall clock alone (as when the user sets the date); steady time does not move.
    void stepWall(std::chrono::seconds by);

private:
    struct Shared;
    class Timer;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace zavora
