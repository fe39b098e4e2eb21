// One sync cycle: the core starts it and returns the first step (operation 143); each request is
// executed and its answer handed back (operation 144) for the next step, until a step carries the
// end report, which is applied to the visible state. Core calls run on the thread pool.
//
// Before each request the cycle checks its session against the installed one: a different
// session of the same account means someone renewed it meanwhile, and the core's cycle, which
// still holds the old refresh token, is cancelled (operation 145) and started again (at most
// three times). A renewal request of the cycle waits for any other renewal of this driver. A
// cycle cancelled from outside (sign-out, deletion, lost login) aborts its request, is cancelled
// in the core and ends without a report.
//
// A window that does not hold its library (see `libraryRefusal`) runs no cycle at all.
#include <QCoroSignal>
#include <QDir>

#include "bridge/Nucleo.h"
#include "cloud/CloudSync.h"
#include "cloud/OffThread.h"
#include "database/LocalDatabase.h"
#include "downloads/ErrorText.h"
#include "support/AsyncGate.h"
#include "support/ZVLogger.h"

namespace zavora {

struct CloudSync::CycleOutcome {
    std::optional<End> end;
    std::optional<CloudError> failure;
    bool restart = false;
    bool cancelled = false;

    static CycleOutcome ended(End e) { return {std::move(e), std::nullopt, false, false}; }
    static CycleOutcome failed(CloudError e) { return {std::nullopt, std::move(e), false, false}; }
    static CycleOutcome restarted() { return {std::nullopt, std::nullopt, true, false}; }
    static CycleOutcome stopped() { return {std::nullopt, std::nullopt, false, true}; }
};

namespace {

constexpr int kRestarts = 3;

std::uint32_t clampStatus(int status) { return static_cast<std::uint32_t>(std::max(status, 0)); }

void cancelInCore(qint64 number) {
    if (number == 0) return;
    Nucleo::value(
        Nucleo::Op::cicloCancelar, [&](WireWriter& w) { w.i64(number); }, [](WireReader&) {});
}

bool isRenewal(const CloudRequest& request, const CloudConfig& config) {
    return request.url == config.base() + QStringLiteral("/auth/v1/token?grant_type=refresh_token");
}

}  // namespace

QCoro::Task<CloudSync::CycleOutcome> CloudSync::runCycle(std::optional<QString> onlyFile) {
    const std::weak_ptr<bool> alive = m_alive;
    const CloudConfig config = *m_config;
    const CloudSession started = *m_session;
    QString held = started.text;  // the session the core's cycle holds
    const CloudClient client(config, m_http, *m_clock, m_work);
    // Counted with the account calls: stop() waits for the cycle too (its core steps write into
    // the library folder).
    const CloudWork::Hold hold(m_work);
    std::stop_source stopSource;
    m_cycleStop = stopSource;
    const std::stop_token stop = stopSource.get_token();
    const std::shared_ptr<AsyncGate> renewGate = m_renewGate;
    const QString folder = m_bank ? m_bank->folder() : QString();
    const QString root = QDir::cleanPath(m_root);
    const bool all = m_downloadAll;

    qint64 number = 0;
    Step step;
    try {
        const qint64 now = nowMs();
        auto start = [=] {
            return Nucleo::call(
                Nucleo::Op::cicloIniciar,
                [&](WireWriter& w) {
                    w.str(folder);
                    w.str(root);
                    w.str(config.base());
                    w.str(config.anonKey);
                    w.str(started.text);
                    w.boolean(all);
                    w.optStr(onlyFile);
                    w.i64(now);
                },
                [](WireReader& r) {
                    const qint64 n = r.i64();
                    return std::make_pair(n, Step::read(r));
                });
        };
        auto first = co_await offThread(std::move(start));
        number = first.first;
        step = std::move(first.second);
    } catch (const std::exception& e) {
        if (alive.expired()) co_return CycleOutcome::stopped();
        co_return CycleOutcome::failed(CloudError::from(e));
    }
    if (alive.expired() || stop.stop_requested()) {
        if (step.request) cancelInCore(number);
        co_return CycleOutcome::stopped();
    }
    m_cycleNumber = number;

    for (;;) {
        const bool same = m_session && m_session->userID == started.userID;
        if (same && step.newSession) {
            if (auto renewed = CloudSession::fromText(*step.newSession, nowMs())) {
                held = renewed->text;
                co_await setSession(*renewed);
                if (alive.expired()) {
                    if (step.request) cancelInCore(number);
                    co_return CycleOutcome::stopped();
                }
            }
        }
        if (step.reload && onRemoteChange) onRemoteChange();
        if (step.signOut && m_session && m_session->text == held) {
            const QString reason =
                step.end ? step.end->message : QStringLiteral("renovação recusada");
            co_await loggedOut(reason);
            if (alive.expired()) {
                if (step.request) cancelInCore(number);
                co_return CycleOutcome::stopped();
            }
        }
        if (step.end) co_return CycleOutcome::ended(*step.end);
        if (!step.request) {
            End empty;
            empty.state = 3;
            empty.message = QStringLiteral("passo vazio");
            empty.pending = m_pending;
            co_return CycleOutcome::ended(empty);
        }
        if (stop.stop_requested() || !m_session || m_session->userID != started.userID) {
            cancelInCore(number);
            co_return CycleOutcome::stopped();
        }
        if (m_session->text != held) {
            cancelInCore(number);
            co_return CycleOutcome::restarted();
        }

        GateHold renewing;
        if (isRenewal(*step.request, config)) {
            renewing = co_await renewGate->enter(stop);
            if (alive.expired()) {
                cancelInCore(number);
                co_return CycleOutcome::stopped();
            }
            if (!renewing || !m_session || m_session->text != held) {
                cancelInCore(number);
                const bool restart = renewing && m_session && m_session->userID == started.userID;
                co_return restart ? CycleOutcome::restarted() : CycleOutcome::stopped();
            }
        }
        const CloudResponse response = co_await client.perform(*step.request, stop);
        renewing.release();
        if (alive.expired() || stop.stop_requested()) {
            cancelInCore(number);
            co_return CycleOutcome::stopped();
        }
        try {
            const qint64 now = nowMs();
            auto answer = [number, response, now] {
                return Nucleo::call(
                    Nucleo::Op::cicloResponder,
                    [&](WireWriter& w) {
                        w.i64(number);
                        w.u32(clampStatus(response.status));
                        w.data(response.body);
                        w.str(response.network);
                        w.i64(now);
                    },
                    [](WireReader& r) { return Step::read(r); });
            };
            step = co_await offThread(std::move(answer));
        } catch (const std::exception& e) {
            cancelInCore(number);
            if (alive.expired()) co_return CycleOutcome::stopped();
            co_return CycleOutcome::failed(CloudError::from(e));
        }
        if (alive.expired() || stop.stop_requested()) {
            if (step.request) cancelInCore(number);
            co_return CycleOutcome::stopped();
        }
    }
}

QCoro::Task<std::optional<CloudSync::End>> CloudSync::cycle(std::optional<QString> onlyFile) {
    const std::weak_ptr<bool> alive = m_alive;
    if (!m_config || !m_session) {
        refreshState();
        co_return std::nullopt;
    }
    // Only the window that holds the library syncs it: another one would write records and files
    // into a folder that is not its to change.
    if (const std::optional<QString> refusal =
            libraryRefusal ? libraryRefusal() : std::optional<QString>()) {
        if (m_state != State::failed(*refusal))
            Log::download().info(QStringLiteral("nuvem: não sincroniza: ") + *refusal);
        setState(State::failed(*refusal));
        refreshState();
        co_return std::nullopt;
    }
    m_lastAttempt = m_clock->now();
    const bool full = !onlyFile.has_value();
    if (full && updateRequired()) {
        co_await loadProfile();
        if (alive.expired()) co_return std::nullopt;
        if (updateRequired()) {
            m_lastEnd = 3;
            setState(State::failed(AppConfig::updateMessage));
            co_return std::nullopt;
        }
    }
    if (!m_config || !m_session) {
        refreshState();
        co_return std::nullopt;
    }
    setState(State::syncing());
    for (int attempt = 0;; ++attempt) {
        CycleOutcome outcome = co_await runCycle(onlyFile);
        if (alive.expired()) co_return std::nullopt;
        m_cycleStop.reset();
        m_cycleNumber = 0;
        if (outcome.restart && attempt < kRestarts && m_config && m_session) continue;
        if (outcome.failure) {
            applyFailure(*outcome.failure, full);
            co_return std::nullopt;
        }
        if (outcome.end) {
            std::optional<End> applied = co_await applyEnd(*outcome.end, full);
            co_return applied;
        }
        if (outcome.restart) {
            applyFailure(
                CloudError::badResponse(QStringLiteral("o login mudou durante a sincronização")),
                full);
            co_return std::nullopt;
        }
        // Cancelled: the session went away or changed account; nothing to report.
        if (m_state.kind == State::Kind::syncing) setState(State::idle());
        refreshState();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<CloudSync::End>> CloudSync::applyEnd(End end, bool full) {
    const std::weak_ptr<bool> alive = m_alive;
    // The screens show the user's text; the log keeps the core's.
    const QString shown = userText(end.message);
    if (full) m_lastEnd = end.state;
    setPending(end.pending);
    setMissingFiles(end.missing);
    countWaitingFiles(true);
    // Whatever the monitor said, a cycle that reached the backend (ended, or refused by it) went
    // over a usable network.
    if (end.state != 1) {
        setOnline(true);
        m_wasOnline = true;
    }
    switch (end.state) {
        case 0:
            // What the cycle left undone (files that did not come down, records it could not
            // read) is noted for the log; the ring counts the missing files itself.
            if (!end.message.isEmpty()) Log::download().warning(QStringLiteral("nuvem: ") + shown);
            setState(State::idle());
            setLastSync(m_clock->wallNow());
            refreshState();
            co_await loadProfile();
            co_return end;
        case 1:
            setState(State::offline(shown));
            break;
        case 2:
            setState(m_session ? State::failed(shown) : State::signedOut());
            break;
        default:
            Log::download().error(QStringLiteral("nuvem: ") + end.message);
            setState(State::failed(shown));
            break;
    }
    if (!alive.expired()) refreshState();
    co_return end;
}

void CloudSync::applyFailure(const CloudError& error, bool full) {
    Log::download().error(QStringLiteral("nuvem: ") + error.message());
    setState(State::failed(error.message()));
    if (full) m_lastEnd = 3;
    refreshState();
}

QCoro::Task<void> CloudSync::syncNow() {
    const std::weak_ptr<bool> alive = m_alive;
    if (m_running) {
        m_again = true;
        const std::shared_ptr<CloudSyncRun> run = m_running;
        if (!run->done) co_await qCoro(run.get(), &CloudSyncRun::finished);
        co_return;
    }
    do {
        m_again = false;
        const auto run = std::make_shared<CloudSyncRun>();
        m_running = run;
        co_await cycle(std::nullopt);
        run->finish();
        if (alive.expired()) co_return;
        if (m_running == run) m_running.reset();
    } while (m_again);
}

QCoro::Task<bool> CloudSync::ensureFile(QString sha) {
    const std::weak_ptr<bool> alive = m_alive;
    while (m_running) {
        const std::shared_ptr<CloudSyncRun> run = m_running;
        if (!run->done) co_await qCoro(run.get(), &CloudSyncRun::finished);
        if (alive.expired()) co_return false;
        if (m_running == run) m_running.reset();
    }
    const auto run = std::make_shared<CloudSyncRun>();
    m_running = run;
    const std::optional<End> end = co_await cycle(sha);
    run->finish();
    if (alive.expired()) co_return false;
    if (m_running == run) m_running.reset();
    co_return end && end->state == 0 && end->missing == 0;
}

}  // namespace zavora
