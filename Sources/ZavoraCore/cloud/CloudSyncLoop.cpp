// The loop and its triggers. The loop runs a cycle, asks the core's retry schedule how long to
// wait (30/60/120/300 s after failures in a row, `interval` otherwise) and waits on the clock; a
// local database change schedules a cycle 3 s later (a further change restarts the delay); the
// network coming back, waking from sleep and the application becoming active (when no cycle runs
// and the last one began over 60 s ago, or never) clear the failure count and cut the wait short.
#include <QtGlobal>
#include <cmath>

#include "bridge/Nucleo.h"
#include "cloud/CloudSync.h"
#include "database/LocalDatabase.h"

namespace zavora {

namespace {
constexpr auto kChangeDelay = std::chrono::seconds(3);
constexpr auto kActivationAge = std::chrono::seconds(60);
}  // namespace

void CloudSync::start() {
    if (m_loopStop) return;
    if (m_bank) {
        m_observer = connect(m_bank.get(), &LocalDatabase::didChange, this, &CloudSync::syncSoon,
                             Qt::QueuedConnection);
    }
    watchTheSystem();
    m_loopStop.emplace();
    runLoop(m_loopStop->get_token());
}

void CloudSync::stop() {
    if (m_loopStop) m_loopStop->request_stop();
    m_loopStop.reset();
    // What is in flight (a cycle, account calls, a "sair") is cancelled and waited for: nothing
    // of this driver runs on, nor touches its clock, transport or library, once stop() returns.
    cancelWork(true);
    if (m_nap) m_nap->request_stop();
    m_nap.reset();
    setNextAttempt(std::nullopt);
    m_soon.reset();
    if (m_observer) disconnect(m_observer);
    m_observer = {};
    for (const auto& c : std::as_const(m_observers)) disconnect(c);
    m_observers.clear();
    if (m_watching) {
        if (m_watchers.network) m_watchers.network->stop();
        if (m_watchers.wake) m_watchers.wake->stop();
        if (m_watchers.activation) m_watchers.activation->stop();
        m_watching = false;
    }
}

void CloudSync::watchTheSystem() {
    if (m_watching) return;
    if (!m_watchers.network && !m_watchers.wake && !m_watchers.activation)
        m_watchers = Watchers::live(m_config ? m_config->url.host() : QString());
    if (auto* n = m_watchers.network.get()) {
        m_observers << connect(n, &NetworkReachability::reported, this, &CloudSync::network);
        n->start();
    }
    if (auto* w = m_watchers.wake.get()) {
        m_observers << connect(w, &WakeSignal::woke, this, &CloudSync::wake);
        w->start();
    }
    if (auto* a = m_watchers.activation.get()) {
        m_observers << connect(a, &ActivationSignal::activated, this, &CloudSync::activated);
        a->start();
    }
    m_watching = true;
}

void CloudSync::activated() {
    if (m_state.kind == State::Kind::syncing) return;
    if (m_lastAttempt && m_clock->now() - *m_lastAttempt <= kActivationAge) return;
    wake();
}

QCoro::Task<void> CloudSync::runLoop(std::stop_token stop) {
    const std::weak_ptr<bool> alive = m_alive;
    for (;;) {
        if (stop.stop_requested() || alive.expired()) co_return;
        co_await syncNow();
        if (stop.stop_requested() || alive.expired()) co_return;
        const std::optional<double> next = nextWait();
        const double wait = next.value_or(m_interval);
        co_await sleep(wait, stop);
    }
}

QCoro::Task<void> CloudSync::sleep(double seconds, std::stop_token loopStop) {
    const std::weak_ptr<bool> alive = m_alive;
    const quint64 serial = ++m_napSerial;
    std::stop_source nap;
    m_nap = nap;
    setNextAttempt(m_clock->wallNow().addMSecs(static_cast<qint64>(std::llround(seconds * 1000))));
    std::stop_callback linked(loopStop, [nap]() mutable { nap.request_stop(); });
    Clock* clock = m_clock;
    co_await clock->sleep(Clock::fromSeconds(seconds), nap.get_token());
    if (alive.expired() || serial != m_napSerial) co_return;
    m_nap.reset();
    setNextAttempt(std::nullopt);
}

void CloudSync::syncSoon() {
    try {
        if (m_bank) setPending(m_bank->summary().pending);
    } catch (const std::exception&) {
        // pending keeps its value
    }
    countWaitingFiles(false);
    if (!m_session) return;
    const std::weak_ptr<bool> alive = m_alive;
    m_soon = m_clock->schedule(kChangeDelay, [this, alive] {
        if (alive.expired()) return;
        m_soon.reset();
        syncNow();
    });
}

void CloudSync::wake() {
    m_lastEnd.reset();
    setFailures(0);
    if (m_nap) {
        m_nap->request_stop();
    } else if (!m_loopStop) {
        syncNow();
    }
}

void CloudSync::network(bool online) {
    setOnline(online);
    const bool cameBack = online && m_wasOnline.has_value() && !*m_wasOnline;
    m_wasOnline = online;
    if (cameBack) wake();
}

std::optional<double> CloudSync::nextWait() {
    const std::uint8_t kind = m_lastEnd.value_or(255);
    const double raised = std::max(m_interval, 1.0);
    const double rounded = std::round(raised);  // halves away from zero
    const std::uint32_t seconds =
        rounded >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rounded);
    std::uint32_t count = 0, delay = 0;
    try {
        Nucleo::call(
            Nucleo::Op::cicloAgenda,
            [&](WireWriter& w) {
                w.u8(kind);
                w.u32(m_failures);
                w.u32(seconds);
            },
            [&](WireReader& r) {
                count = r.u32();
                delay = r.u32();
            });
    } catch (const std::exception&) {
        return m_interval;
    }
    setFailures(count);
    if (delay == 0) return std::nullopt;
    return static_cast<double>(delay);
}

}  // namespace zavora
