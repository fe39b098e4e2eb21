// The injected clock: fake time moves only when a test advances it, timers fire in deadline order
// through the event loop, and a sleep ends early when its stop token fires.
#include "support/Clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using zavora::Clock;
using zavora::FakeClock;

namespace {

// The frame holds references to clock and turns, so both must outlive the task; the token is its
// own copy. A sleep cut short returns false and ends the loop without counting a turn.
QCoro::Task<> loopEvery(Clock& clock, Clock::Duration step, int& turns, std::stop_token stop) {
    for (;;) {
        const bool elapsed = co_await clock.sleep(step, stop);
        if (!elapsed) break;
        ++turns;
    }
}

// result stays empty while the sleep lasts, which lets a test tell "still waiting" from both
// outcomes.
QCoro::Task<> sleepOnce(Clock& clock, Clock::Duration d, std::stop_token stop,
                        std::optional<bool>& result) {
    result = co_await clock.sleep(d, stop);
}

}  // namespace

TEST(FakeClock, ALoopThatWaitsFiveSecondsTurnsTwelveTimesInAMinute) {
    FakeClock clock;
    std::stop_source stop;
    int turns = 0;
    auto task = loopEvery(clock, 5s, turns, stop.get_token());
    // The deadlines at 5, 10 and so on up to 55 s make 11 turns. The loop must resume at each
    // deadline within this one advance, as its next sleep starts from there.
    clock.advance(59s);
    EXPECT_EQ(turns, 11);
    clock.advance(1s);
    EXPECT_EQ(turns, 12);
    stop.request_stop();
    // Moves no time, but lets the stopped sleep finish and drop its timer.
    clock.advance(0s);
    EXPECT_EQ(turns, 12);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(FakeClock, ASleepStoppedEarlyReturnsFalseWithoutTimePassing) {
    FakeClock clock;
    std::stop_source stop;
    std::optional<bool> result;
    auto task = sleepOnce(clock, 300s, stop.get_token(), result);
    clock.advance(10s);
    EXPECT_FALSE(result.has_value());
    // request_stop runs stop callbacks on the calling thread before it returns. The wait may only
    // queue its resumption there, or task code would run inside whoever asked for the stop.
    stop.request_stop();
    EXPECT_FALSE(result.has_value()) << "resumed inline by the stop request";
    QCoreApplication::processEvents();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(clock.pending(), 0u) << "the cancelled wait left its timer behind";
}

TEST(FakeClock, AnAlreadyStoppedTokenEndsTheSleepAtOnce) {
    FakeClock clock;
    std::stop_source stop;
    stop.request_stop();
    std::optional<bool> result;
    auto task = sleepOnce(clock, 1s, stop.get_token(), result);
    QCoreApplication::processEvents();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
}

TEST(FakeClock, TimersFireInDeadlineOrderAndSeeTheirOwnDeadline) {
    FakeClock clock;
    const auto start = clock.now();
    std::vector<std::pair<int, Clock::Duration>> fired;
    // id is copied because record's parameter is gone by the time the timer fires.
    auto record = [&](int id) { return [&, id] { fired.emplace_back(id, clock.now() - start); }; };
    // The handles are kept in variables because dropping one cancels its timer.
    auto a = clock.schedule(3s, record(1));
    auto b = clock.schedule(1s, record(2));
    auto c = clock.schedule(3s, record(3));
    auto d = clock.schedule(10s, record(4));
    auto e = clock.schedule(2s, record(5));
    e.reset();  // cancelled
    clock.advance(5s);
    // Timers 1 and 3 share a deadline and fire in the order they were scheduled. Each sees its own
    // deadline as now, not the 5 s target.
    const std::vector<std::pair<int, Clock::Duration>> expected{{2, 1s}, {1, 3s}, {3, 3s}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.now() - start, 5s);
    // The deadline is relative to now: timer 4 is due at 10 s, 5 s from here.
    EXPECT_EQ(clock.nextDeadline(), std::optional<Clock::Duration>(5s));
}

TEST(FakeClock, WallTimeFollowsSteadyTimeAndCanStepAlone) {
    FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
    clock.advance(90s);
    EXPECT_EQ(clock.wallNow(), QDateTime(QDate(2026, 3, 1), QTime(8, 1, 30), Qt::UTC));
    const auto before = clock.now();
    // Sets the wall clock back an hour, as a user or a time sync might; steady time must not
    // notice.
    clock.stepWall(-3600s);
    EXPECT_EQ(clock.now(), before);
    EXPECT_EQ(clock.wallNow(), QDateTime(QDate(2026, 3, 1), QTime(7, 1, 30), Qt::UTC));
}

TEST(SystemClock, AZeroWaitFiresFromTheEventLoopNotInline) {
    Clock& clock = Clock::system();
    bool fired = false;
    auto timer = clock.schedule(0s, [&] { fired = true; });
    EXPECT_FALSE(fired);
    // Stops as soon as the timer fires, and gives up after 50 passes of at most 5 ms.
    for (int i = 0; i < 50 && !fired; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(fired);
}

TEST(SystemClock, ADroppedTimerNeverFires) {
    Clock& clock = Clock::system();
    bool fired = false;
    clock.schedule(0s, [&] { fired = true; }).reset();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(fired);
}

TEST(Clock, SecondsBecomeWholeNanosecondsAndOddValuesAreSafe) {
    struct Case {
        double seconds;
        Clock::Duration expected;
    };
    // Fractions of a nanosecond are cut off, so 1.5 becomes 1. Negative and NaN give no wait, and
    // infinity is capped just below the 64-bit limit of about 9.22e18, since converting it
    // directly is undefined.
    const Case cases[] = {
        {0.25, 250ms},
        {1.5e-9, 1ns},
        {-3, 0ns},
        {std::numeric_limits<double>::quiet_NaN(), 0ns},
        {std::numeric_limits<double>::infinity(), Clock::Duration(9'000'000'000'000'000'000)},
    };
    for (const auto& c : cases) EXPECT_EQ(Clock::fromSeconds(c.seconds), c.expected) << c.seconds;
    EXPECT_DOUBLE_EQ(Clock::toSeconds(1500ms), 1.5);
}
