// Connecting to a dash the user picked, the Wi-Fi password prompt of an access-point connection,
// and the PIN prompt of Alfano loggers.
//
// Each prompt carries a request number: an answer or a dismissal names the request its dialog
// was opened for, and one that names an older request changes nothing, so a dialog never closes
// a prompt that replaced it. Only the store clears a prompt. A PIN prompt is shown only while an
// operation the user started talks to the loggers (a quiet search step or an automatic cycle
// never asks); it gives up after `pinTimeout` or when its caller stops, so an unanswered prompt
// never holds the dash access gate for ever.
#include <QTimer>

#include "dash/AiMSSID.h"
#include "downloads/DownloadsStore.h"
#include "support/WiFiPasswordStore.h"
#include "support/ZVLogger.h"

namespace zavora {

// Runs a connection the user chose and parks coroutines until a prompt is answered. connect takes
// one of two ways: a dash known by its network name goes through m_autoDownload, while one on the
// current network is only listed, by refreshSlot under the access gate. submitPassword stores the
// password and then calls connect. requestAlfanoPin suspends on a shared PinWait; the answer, the
// dismissal, the deadline and the stop all end in finishPin, which records the result and queues
// the resume. The first to arrive takes the wait out of m_pinWait, so later ones find nothing to
// finish.
struct DownloadsStore::PinWait {
    quint64 requestID = 0;
    std::optional<QString> answer;
    // Lets await_ready skip the suspension when the prompt ended before the wait began; such a
    // coroutine would otherwise sleep with nobody left to resume it.
    bool done = false;
    // Null until the coroutine suspends, which tells finishPin whether there is anything to
    // resume.
    std::coroutine_handle<> handle;
    std::unique_ptr<ClockTimer> deadline;

    // Holds the wait by plain pointer: the waiting coroutine keeps it alive.
    struct Awaiter {
        PinWait* wait;
        bool await_ready() const { return wait->done; }
        void await_suspend(std::coroutine_handle<> h) { wait->handle = h; }
        void await_resume() const {}
    };
};

namespace {

QString quotedList(const QStringList& items) {
    QStringList quoted;
    for (const QString& i : items) quoted << u'"' + i + u'"';
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

}  // namespace

// An empty summary means that nothing ran or nothing failed; a dash that was tried and did not
// answer is named in unreachable.
QCoro::Task<DownloadRunSummary> DownloadsStore::connect(QString id) {
    if (!mayUseLoggers()) co_return DownloadRunSummary{};
    QPointer<DownloadsStore> self(this);
    UserOperation userOperation(this);
    std::optional<AvailableDash> dash;
    for (const AvailableDash& d : availableDashes())
        if (d.id == id) {
            // Copied out of the list, because its name and origin are still used after the waits
            // below.
            dash = d;
            break;
        }
    if (!dash) {
        Log::net().error(QStringLiteral("modoA: conectar ") + id +
                         QStringLiteral(": não está na lista de disponíveis"));
        co_return DownloadRunSummary{};
    }
    // Lifted before anything is tried: refreshSlot returns false at once for a device in this set.
    setDisconnectedDeviceIDs(m_disconnectedDeviceIDs - QSet<QString>{id});

    if (dash->origin.isSSID()) {
        setConnectingDeviceID(id);
        // Stays empty when there is no m_autoDownload or when it declined to run. Either case
        // returns an empty summary, not an unreachable dash.
        std::optional<DownloadRunSummary> result;
        if (m_autoDownload) {
            const QString network = dash->origin.network;
            QCoro::Task<std::optional<DownloadRunSummary>> joining =
                m_autoDownload->connect(network);
            std::optional<DownloadRunSummary> r = co_await joining;
            result = std::move(r);
            if (!self) co_return result.value_or(DownloadRunSummary{});
        }
        if (!result) {
            Log::net().info(QStringLiteral("modoA: conectar ") + dash->name +
                            QStringLiteral(" não rodou (ocupado, sem Localização ou sem senha)"));
            // Cleared only while it still names this dash, since another connect may have set its
            // own id during the wait.
            if (m_connectingDeviceID == id) setConnectingDeviceID(std::nullopt);
            co_return DownloadRunSummary{};
        }
        if (m_connectingDeviceID == id) setConnectingDeviceID(std::nullopt);
        if (!result->unreachable.isEmpty())
            Log::net().error(QStringLiteral("modoA: conectar ") + dash->name +
                             QStringLiteral(" falhou (") + quotedList(result->unreachable) + u')');
        co_return *result;
    }

    Log::net().info(QStringLiteral("modoA: conectar escolhido ") + dash->name +
                    QStringLiteral(" (rede atual): só lista"));
    // Does not queue behind a running cycle or download: the user gets an empty summary at once.
    if (m_autoBusy || m_isDownloading) co_return DownloadRunSummary{};
    DownloadRunSummary summary;
    co_await acquireGate();
    if (!self) co_return summary;
    const QList<Slot> current = m_slots;
    for (const Slot& slot : current) {
        // A slot whose identity is not known yet is passed over too. If none matches, nothing is
        // listed and unreachable stays empty.
        if (!slot->info || slot->info->id() != id) continue;
        const bool ok = co_await refreshSlot(slot, false, false);
        if (!self) co_return summary;
        if (!ok) summary.unreachable.append(id);
    }
    releaseGate();
    if (!summary.unreachable.isEmpty())
        Log::net().error(QStringLiteral("modoA: conectar ") + dash->name +
                         QStringLiteral(" falhou (") + quotedList(summary.unreachable) + u')');
    co_return summary;
}

QCoro::Task<DownloadRunSummary> DownloadsStore::submitPassword(QString password, AvailableDash dash,
                                                               quint64 requestID) {
    if (!m_passwordRequest || requestID != m_passwordRequestID) co_return DownloadRunSummary{};
    // The request is used up before the first wait, so a second submission with the same number
    // returns an empty summary.
    setPasswordRequest(std::nullopt);
    setPasswordRejected(false);
    if (!dash.origin.isSSID() || !m_autoDownload) co_return DownloadRunSummary{};
    const QString network = dash.origin.network;
    // Saved before connecting, because connect hands over only the network name, not the password.
    m_autoDownload->passwords().set(password, AiMSSID::passwordAccount(network));
    Log::net().info(QStringLiteral("modoA: senha de ") + network +
                    QStringLiteral(" salva; conectando"));
    DownloadRunSummary s = co_await connect(dash.id);
    co_return s;
}

void DownloadsStore::cancelPasswordRequest(quint64 requestID) {
    if (!m_passwordRequest || requestID != m_passwordRequestID) return;
    setPasswordRequest(std::nullopt);
    setPasswordRejected(false);
    if (!m_autoDownload) return;
    // Runs on a later turn of the event loop. With this as context the call is dropped if the
    // store goes first, and m_autoDownload is tested again because it may have changed by then. A
    // QCoro task starts at once and goes on after its handle is dropped, so t needs no await.
    QTimer::singleShot(0, this, [this] {
        if (m_autoDownload) QCoro::Task<> t = m_autoDownload->cancelPasswordRetry();
    });
}

// Gives the PIN, or nothing when no user action is running, the caller stopped, the prompt was
// dismissed or replaced, or time ran out. The caller cannot tell these apart.
QCoro::Task<std::optional<QString>> DownloadsStore::requestAlfanoPin(QString name, bool wrong,
                                                                     std::stop_token stop) {
    if (!userOperationRunning()) {
        Log::download().info(QStringLiteral("alfano: PIN de ") + name +
                             QStringLiteral(" não pedido fora de uma ação do usuário"));
        co_return std::nullopt;
    }
    if (stop.stop_requested()) co_return std::nullopt;
    // Ends the older wait without an answer before m_pinWait is overwritten; its coroutine would
    // otherwise stay suspended. If request 4 was open, it finishes empty, the new one becomes 5,
    // and an answer naming 4 no longer matches.
    if (m_alfanoPinRequest) finishPin(m_alfanoPinRequest->requestID, std::nullopt);

    auto wait = std::make_shared<PinWait>();
    wait->requestID = ++m_nextPinRequestID;
    m_pinWait = wait;
    assign(m_alfanoPinRequest,
           std::optional<AlfanoPinRequest>(AlfanoPinRequest{name, wrong, wait->requestID}),
           &DownloadsStore::alfanoPinRequestChanged);
    QPointer<DownloadsStore> self(this);
    const quint64 id = wait->requestID;
    // Captures the number and not the wait, which owns this timer: a shared pointer here would
    // form a cycle. The number also keeps a late deadline from closing a newer prompt.
    wait->deadline = m_clock->schedule(pinTimeout, [self, id] {
        if (!self) return;
        Log::download().info(QStringLiteral("alfano: PIN não informado a tempo"));
        self->finishPin(id, std::nullopt);
    });
    // A stop callback runs on the thread that requests the stop, or right here if the stop has
    // already come. Queuing it to the application object moves the work to the GUI thread and out
    // of this call.
    std::stop_callback onStop(stop, [self, id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id] {
                if (self) self->finishPin(id, std::nullopt);
            },
            Qt::QueuedConnection);
    });
    PinWait::Awaiter answered{wait.get()};
    co_await answered;
    co_return wait->answer;
}

void DownloadsStore::finishPin(quint64 requestID, std::optional<QString> pin) {
    if (!m_pinWait || m_pinWait->requestID != requestID) return;
    // Taken out before the change signal, so a handler that calls back with the same number finds
    // no wait to finish twice.
    const std::shared_ptr<PinWait> wait = std::exchange(m_pinWait, nullptr);
    assign(m_alfanoPinRequest, std::optional<AlfanoPinRequest>(),
           &DownloadsStore::alfanoPinRequestChanged);
    wait->answer = std::move(pin);
    wait->done = true;
    wait->deadline.reset();
    // Queued so that the dialog or timer that ended the prompt returns before the waiting
    // operation goes on. The lambda shares ownership of the wait until the resume has run.
    if (wait->handle)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [wait] { wait->handle.resume(); }, Qt::QueuedConnection);
}

// An empty text is passed on as an answer, unlike a dismissal, which gives none.
void DownloadsStore::submitAlfanoPin(const QString& pin, quint64 requestID) {
    if (!m_alfanoPinRequest || m_alfanoPinRequest->requestID != requestID) return;
    finishPin(requestID, pin);
}

void DownloadsStore::cancelAlfanoPin(quint64 requestID) {
    if (!m_alfanoPinRequest || m_alfanoPinRequest->requestID != requestID) return;
    finishPin(requestID, std::nullopt);
}

}  // namespace zavora
