// The system clock's timers are precise QTimers; the fake clock's are entries in an ordered map
// that `advance` walks. Sleeping coroutines are resumed by a queued call on a context object of
// their own thread, so a timer or a stop request from another thread never resumes them inline.
#include "support/Clock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <climits>
#include <cmath>
#include <utility>

namespace zavora {

namespace {

// One context object per thread that sleeps: queued resumptions are delivered through it.
QObject* threadContext() {
    thread_local std::unique_ptr<QObject> context = std::make_unique<QObject>();
    return context.get();
}

// Runs the posted events of this thread until none is left (a resumed coroutine may post more).
void drainEvents() {
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace

Clock::Duration Clock::fromSeconds(double seconds) {
    if (!(seconds > 0)) return Duration::zero();  // NaN and negatives
    constexpr double kMax = 9.0e9;                // about 285 years: far past any wait we take
    if (seconds >= kMax) seconds = kMax;
    return Duration(static_cast<Duration::rep>(seconds * 1e9));
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

// ---- sleeping ----

// Everything but the stop callback runs on the sleeping thread. The stop callback may run on any
// thread; it only posts a wake-up to that thread, holding no more than a weak reference, so the
// state is created, woken and destroyed on one thread.
struct detail::SleepAwaiter::Core : std::enable_shared_from_this<Core> {
    struct OnStop {
        QObject* context;
        std::weak_ptr<Core> core;
        void operator()() const {
            QMetaObject::invokeMethod(
                context, [core = core] { wake(core, false); }, Qt::QueuedConnection);
        }
    };

    Clock* clock;
    Clock::Duration after;
    std::stop_token stop;
    std::coroutine_handle<> handle;
    bool done = false;
    bool elapsed = false;
    std::unique_ptr<ClockTimer> timer;
    std::optional<std::stop_callback<OnStop>> onStop;

    static void wake(const std::weak_ptr<Core>& weak, bool elapsed) {
        const auto core = weak.lock();
        if (!core || core->done) return;
        core->done = true;
        core->elapsed = elapsed;
        core->timer.reset();
        core->handle.resume();
    }
};

detail::SleepAwaiter::SleepAwaiter(Clock& clock, Clock::Duration after, std::stop_token stop)
    : m_core(std::make_shared<Core>()) {
    m_core->clock = &clock;
    m_core->after = after;
    m_core->stop = std::move(stop);
}

void detail::SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
    Core& core = *m_core;
    core.handle = handle;
    const std::weak_ptr<Core> weak = m_core;
    if (core.stop.stop_possible()) {
        // Runs at once, posting the wake-up, when the token is already stopped.
        core.onStop.emplace(core.stop, Core::OnStop{threadContext(), weak});
        if (core.stop.stop_requested()) return;
    }
    // A timer's callback already runs from the event loop, but its QTimer is still inside its
    // own signal: resume from a fresh turn of the loop.
    QObject* context = threadContext();
    core.timer = core.clock->schedule(core.after, [context, weak] {
        QMetaObject::invokeMethod(
            context, [weak] { Core::wake(weak, true); }, Qt::QueuedConnection);
    });
}

bool detail::SleepAwaiter::await_resume() const { return m_core->elapsed; }

QCoro::Task<bool> Clock::sleep(Duration after, std::stop_token stop) {
    co_return co_await detail::SleepAwaiter(*this, after, std::move(stop));
}

// ---- system clock ----

namespace {

class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(Clock::TimePoint deadline, std::function<void()> fire)
        : m_timer(new QTimer), m_deadline(deadline), m_fire(std::move(fire)) {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { fired(); });
        arm();
    }
    ~QtClockTimer() override {
        // A handle may be dropped from inside its own callback: let the loop delete the QTimer.
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

private:
    void arm() {
        using namespace std::chrono;
        const auto left = m_deadline - steady_clock::now();
        // Whole milliseconds, rounded up so a timer never fires before its deadline; QTimer takes
        // an int, so a longer wait is taken in pieces.
        const auto ms = ceil<milliseconds>(left).count();
        m_timer->start(static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX)));
    }
    void fired() {
        if (std::chrono::steady_clock::now() < m_deadline) {
            arm();
            return;
        }
        auto fire = m_fire;  // the callback may destroy this handle
        fire();
    }

    QTimer* m_timer;
    Clock::TimePoint m_deadline;
    std::function<void()> m_fire;
};

}  // namespace

std::unique_ptr<ClockTimer> SystemClock::schedule(Duration after, std::function<void()> fire) {
    const TimePoint deadline = now() + std::max(after, Duration::zero());
    return std::make_unique<QtClockTimer>(deadline, std::move(fire));
}

// ---- fake clock ----

struct FakeClock::Shared {
    using Key = std::pair<TimePoint, quint64>;
    struct Entry {
        std::function<void()> fire;
    };
    mutable std::mutex lock;
    TimePoint start;
    TimePoint now;
    QDateTime wallStart;
    std::chrono::seconds wallStep{0};
    quint64 nextSeq = 0;
    std::map<Key, Entry> timers;
};

class FakeClock::Timer final : public ClockTimer {
public:
    Timer(std::weak_ptr<Shared> shared, Shared::Key key)
        : m_shared(std::move(shared)), m_key(key) {}
    ~Timer() override {
        if (auto shared = m_shared.lock()) {
            std::lock_guard guard(shared->lock);
            shared->timers.erase(m_key);
        }
    }

private:
    std::weak_ptr<Shared> m_shared;
    Shared::Key m_key;
};

FakeClock::FakeClock(QDateTime wallStart) : m_shared(std::make_shared<Shared>()) {
    if (!wallStart.isValid()) wallStart = QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC);
    m_shared->start = TimePoint{} + std::chrono::hours(24);
    m_shared->now = m_shared->start;
    m_shared->wallStart = wallStart.toUTC();
}

FakeClock::~FakeClock() = default;

Clock::TimePoint FakeClock::now() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->now;
}

QDateTime FakeClock::wallNow() const {
    std::lock_guard guard(m_shared->lock);
    const auto passed =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_shared->now - m_shared->start);
    return m_shared->wallStart.addMSecs(passed.count()).addSecs(m_shared->wallStep.count());
}

std::unique_ptr<ClockTimer> FakeClock::schedule(Duration after, std::function<void()> fire) {
    std::lock_guard guard(m_shared->lock);
    const Shared::Key key{m_shared->now + std::max(after, Duration::zero()), m_shared->nextSeq++};
    m_shared->timers.emplace(key, Shared::Entry{std::move(fire)});
    return std::make_unique<Timer>(m_shared, key);
}

void FakeClock::advance(Duration d) {
    TimePoint target;
    {
        std::lock_guard guard(m_shared->lock);
        target = m_shared->now + std::max(d, Duration::zero());
    }
    drainEvents();
    for (;;) {
        std::function<void()> fire;
        {
            std::lock_guard guard(m_shared->lock);
            auto first = m_shared->timers.begin();
            if (first == m_shared->timers.end() || first->first.first > target) break;
            m_shared->now = std::max(m_shared->now, first->first.first);
            fire = std::move(first->second.fire);
            m_shared->timers.erase(first);
        }
        fire();
        drainEvents();
    }
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->now = target;
    }
    drainEvents();
}

std::size_t FakeClock::pending() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->timers.size();
}

std::optional<Clock::Duration> FakeClock::nextDeadline() const {
    std::lock_guard guard(m_shared->lock);
    if (m_shared->timers.empty()) return std::nullopt;
    return std::max(m_shared->timers.begin()->first.first - m_shared->now, Duration::zero());
}

void FakeClock::stepWall(std::chrono::seconds by) {
    std::lock_guard guard(m_shared->lock);
    m_shared->wallStep += by;
}

}  // namespace zavora
