// A download run: each logger prepared (listed again under the deadline, asked whether it
// records, its rows chosen), then its sessions transferred logger by logger; the loggers left
// with nothing new are let go (goodbye exchange, the coordinator's leave). Also the user's
// disconnection of a device and the cancel command.
//
// A manual run takes the dash access gate itself; an automatic run runs inside the coordinator's
// cycle, which holds it. Rows fetched again ("Baixar de novo") count as new for the run while
// their old file and record stay in the library until the new file is stored.
#include <QFile>
#include <QTimer>

#include "devices/ClosableClient.h"
#include "downloads/DownloadsStore.h"
#include "downloads/ErrorText.h"
#include "downloads/Latch.h"
#include "support/ZVLogger.h"

namespace zavora {

// An unset chosen list means every slot, and an unset filter every new row. All loggers are
// prepared before the first transfer, then transferred one by one, and a cancel between loggers
// falls through to the shared ending instead of returning.
QCoro::Task<DownloadRunSummary> DownloadsStore::run(std::optional<QList<Slot>> chosen,
                                                    std::optional<QSet<QString>> only,
                                                    bool automatic) {
    if (m_isDownloading) co_return DownloadRunSummary{};
    // A library that cannot take a session (held by another copy of the program, or not
    // writable) says so on the rows before any logger is asked for one.
    if (const std::optional<QString> refusal = writeRefusal()) {
        Log::download().error(QStringLiteral("download recusado: ") + *refusal);
        refuseRows(only, *refusal);
        co_return DownloadRunSummary{};
    }
    // The store can be destroyed while the coroutine is suspended. The pointer then turns null, so
    // it is tested after each wait before a member is touched.
    QPointer<DownloadsStore> self(this);
    std::optional<UserOperation> userOperation;
    if (!automatic) {
        if (m_autoBusy) {
            // Only a run with chosen rows can show this message, because block marks nothing when
            // there is no filter.
            block(std::nullopt, only,
                  QStringLiteral(
                      "O download automático está em andamento. Aguarde e tente de novo."));
            co_return DownloadRunSummary{};
        }
        userOperation.emplace(this);
        co_await acquireGate();
        if (!self) co_return DownloadRunSummary{};
    }
    // A copy, because disconnect can replace m_slots while this run is suspended.
    const QList<Slot> list = chosen ? *chosen : m_slots;
    // An automatic run leaves the cancel flag as it finds it, both here and at the end.
    if (!automatic) setCancelRequested(false);
    setIsDownloading(true);
    DownloadRunSummary summary;
    setRunRowIDs({});

    QList<Plan> plans;
    for (const Slot& slot : list) {
        if (m_cancelRequested) break;
        // Checked on each turn, since the user may disconnect a logger while an earlier one is
        // being prepared.
        if (slot->info && m_disconnectedDeviceIDs.contains(slot->info->id())) continue;
        std::optional<Plan> plan = co_await prepare(slot, only, summary);
        if (!self) co_return summary;
        if (plan) plans.append(*plan);
    }
    QStringList runRows;
    for (const Plan& p : plans)
        for (const SessionRow& r : p.targets) runRows.append(r.id());
    // Published only once every plan is known, so overallProgress has the full total from the
    // first transfer on.
    setRunRowIDs(runRows);

    for (const Plan& plan : plans) {
        if (m_cancelRequested) break;
        co_await downloadPlan(plan, summary);
        if (!self) co_return summary;
    }

    setIsDownloading(false);
    if (!automatic) {
        setCancelRequested(false);
        // The gate must be free before leaveFinished, because disconnect takes it again and would
        // otherwise wait for this same run.
        releaseGate();
    }
    setRunRowIDs({});
    if (networkPending) co_await networkChanged();
    if (!self) co_return summary;
    if (m_disconnectWhenDone) {
        QStringList candidates;
        // Candidates come from the plans, so a logger that prepare turned away is not disconnected
        // here.
        for (const Plan& p : plans) candidates.append(p.info.id());
        co_await leaveFinished(candidates, automatic);
    }
    co_return summary;
}

QCoro::Task<> DownloadsStore::leaveFinished(QStringList candidates, bool automatic) {
    QPointer<DownloadsStore> self(this);
    for (const QString& id : candidates) {
        if (!self) co_return;
        const bool carded =
            std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const DeviceEntry& d) {
                return d.id() == id && d.status != ConnectionStatus::offline;
            });
        if (!carded) continue;
        // A session that failed is still new and keeps its logger connected for another try. With
        // the valid-lap filter on, new rows without a valid lap do not hold it back.
        const bool newLeft =
            std::any_of(m_sessions.cbegin(), m_sessions.cend(), [&](const SessionRow& r) {
                return r.deviceID == id && r.status == SessionStatus::new_ &&
                       (!m_onlyValidLaps || hasValidLap(r.session));
            });
        if (newLeft) continue;
        Log::download().info(id + QStringLiteral(": tudo baixado, desconectando"));
        if (automatic) {
            // An automatic run is inside the cycle that holds the gate, and disconnect waits for
            // that gate, so awaiting it here would never end. It is posted to the event loop
            // instead, and the timer is dropped if the store is destroyed first.
            QTimer::singleShot(0, this, [this, id] { QCoro::Task<> t = disconnect(id); });
        } else {
            co_await disconnect(id);
        }
    }
}

QCoro::Task<std::optional<DownloadsStore::Plan>> DownloadsStore::prepare(
    Slot slot, std::optional<QSet<QString>> only, DownloadRunSummary& summary) {
    QPointer<DownloadsStore> self(this);
    const bool ok = co_await refreshSlot(slot, false, false);
    if (!self) co_return std::nullopt;
    if (!ok || !slot->info) {
        const std::optional<QString> id = slotDeviceID(slot);
        // A slot that was never identified has no id, so "?" keeps it counted in the summary.
        summary.unreachable.append(id.value_or(QStringLiteral("?")));
        const QString reason = m_listingError.value_or(DashError::notFound().errorDescription());
        block(id, only, reason);
        co_return std::nullopt;
    }
    const DeviceInfo info = *slot->info;
    const QString id = info.id();
    bool recording = true;
    try {
        const bool answer = co_await slot->client->isRecording();
        recording = answer;
    } catch (...) {
        // No answer is taken as recording: skipping a logger costs a retry, while a transfer could
        // disturb one that is writing a session.
        recording = true;
    }
    if (!self) co_return std::nullopt;
    // The user may have disconnected this logger during the two waits above, so the mark is
    // checked again before anything is planned.
    if (m_disconnectedDeviceIDs.contains(id)) co_return std::nullopt;
    if (recording) {
        summary.skippedRecording.append(id);
        const QString text = DashError::recording().errorDescription();
        upsertDevice(info, ConnectionStatus::connected, text);
        block(id, only, text);
        co_return std::nullopt;
    }
    // Rows are chosen after the new listing, so the plan follows the table as it stands now. With
    // no matching row there is no plan, and the logger gets neither a transfer nor an error.
    QList<SessionRow> targets;
    for (const SessionRow& r : m_sessions)
        if (r.deviceID == id && r.status == SessionStatus::new_ &&
            (!only || only->contains(r.id())))
            targets.append(r);
    if (targets.isEmpty()) co_return std::nullopt;
    co_return Plan{slot, info, targets};
}

void DownloadsStore::block(const std::optional<QString>& deviceID,
                           const std::optional<QSet<QString>>& only, const QString& reason) {
    // Without chosen rows the reason is not written on any row. An unset device id, on the other
    // hand, means the chosen rows of every device.
    if (!only) return;
    const QList<SessionRow> rows = m_sessions;
    for (const SessionRow& r : rows) {
        if (deviceID && *deviceID != r.deviceID) continue;
        if (r.status != SessionStatus::new_ || !only->contains(r.id())) continue;
        updateRow(r.id(), [&](SessionRow& row) { row.error = reason; });
    }
}

void DownloadsStore::refuseRows(const std::optional<QSet<QString>>& only, const QString& reason) {
    // Loops over a copy because updateRow changes m_sessions. Unlike block, an unset filter here
    // marks every new row, since the refusal applies to them all.
    const QList<SessionRow> rows = m_sessions;
    for (const SessionRow& r : rows) {
        if (r.status != SessionStatus::new_ || (only && !only->contains(r.id()))) continue;
        updateRow(r.id(), [&](SessionRow& row) {
            row.progress.reset();
            row.error = reason;
        });
    }
}

// The caller must already hold the gate, as disconnect does, so that this exchange does not
// overlap another user of the logger.
QCoro::Task<> DownloadsStore::farewellLocked(QString id) {
    Slot slot;
    for (const Slot& s : m_slots)
        if (s->info && s->info->id() == id) {
            slot = s;
            break;
        }
    if (!slot) co_return;
    // A client that can be closed needs no parting exchange, so the pauses and the listing are
    // skipped.
    if (auto* closable = dynamic_cast<ClosableClient*>(slot->client.get())) {
        closable->close();
        co_return;
    }
    Clock* clock = m_clock;
    Log::net().info(QStringLiteral("desconectar ") + id +
                    QStringLiteral(": despedida com HELLO+LIST"));
    const bool waited = co_await clock->sleep(farewellBefore);
    Q_UNUSED(waited);
    // The shared pointer keeps the client alive through the waits even if its slot is removed
    // meanwhile.
    std::shared_ptr<DashClient> client = slot->client;
    try {
        const std::function<QCoro::Task<QList<DashSession>>(std::stop_token)> ask =
            [client](std::stop_token st) { return client->listSessions(st); };
        QCoro::Task<QList<DashSession>> listing =
            withListingTimeout<QList<DashSession>>(*clock, std::min(timeouts.listing, 8.0), ask);
        // The sessions are discarded because the exchange itself is the purpose. A failure is only
        // logged, and the disconnection goes on.
        const QList<DashSession> ignored = co_await listing;
        Q_UNUSED(ignored);
    } catch (...) {
        Log::net().error(QStringLiteral("desconectar ") + id +
                         QStringLiteral(": despedida falhou ") +
                         errorText(std::current_exception()));
    }
    const bool after = co_await clock->sleep(farewellAfter);
    Q_UNUSED(after);
}

QCoro::Task<> DownloadsStore::disconnect(QString id) {
    QPointer<DownloadsStore> self(this);
    // The id may be a card's own or that of the dash matching a card. Everything below is keyed by
    // card id, so it is translated first; an id that fits neither is used as given.
    QString key = id;
    for (const DeviceEntry& card : m_devices) {
        if (card.id() == id) {
            key = card.id();
            break;
        }
        if (const auto dash = availableDash(card); dash && dash->id == id) {
            key = card.id();
            break;
        }
    }
    Log::net().info(QStringLiteral("desconectar ") + key);
    setDisconnectingDeviceID(key);
    // Marked before the first wait, so a run in progress skips this logger from now on.
    setDisconnectedDeviceIDs(m_disconnectedDeviceIDs + QSet<QString>{key});
    const std::shared_ptr<Transfer> transfer = m_transfers.value(key);
    // The stop is only a request. The latch below is awaited so that the transfer has really ended
    // before the parting exchange starts.
    if (transfer) transfer->stop.request_stop();
    if (m_autoDownload) m_autoDownload->abortVisit(key);
    if (transfer) {
        Latch::Awaiter ended = transfer->done.wait();
        co_await ended;
    }
    if (!self) co_return;

    // A manual run holds the gate until it finishes, so this can wait for other loggers' transfers
    // too.
    co_await acquireGate();
    if (!self) co_return;
    co_await farewellLocked(key);
    if (!self) co_return;
    // Stays false without a coordinator or when leaving did not succeed, and the slot is then
    // kept.
    bool left = false;
    if (m_autoDownload) {
        const bool l = co_await m_autoDownload->leave(key);
        left = l;
        if (!self) co_return;
    }
    releaseGate();
    if (left) {
        QList<Slot> kept;
        for (const Slot& s : m_slots)
            if (!(s->info && s->info->id() == key)) kept.append(s);
        m_slots = kept;
    }
    const QList<SessionRow> rows = m_sessions;
    for (const SessionRow& r : rows)
        if (r.deviceID == key && r.progress)
            updateRow(r.id(), [](SessionRow& row) {
                // A stopped transfer leaves partial progress behind. The error goes with it,
                // because the user asked for the stop.
                row.progress.reset();
                row.error.reset();
            });

    const auto card = std::find_if(m_devices.cbegin(), m_devices.cend(),
                                   [&](const DeviceEntry& d) { return d.id() == key; });
    if (card != m_devices.cend()) {
        // Copied because upsertDevice replaces the list that card points into.
        const DeviceEntry before = *card;
        const bool slotted = std::any_of(m_slots.cbegin(), m_slots.cend(), [&](const Slot& s) {
            return s->info && s->info->id() == key;
        });
        // With its slot gone, the offline card is enough. While a slot remains the mark stays, and
        // runs go on skipping the logger.
        if (!slotted) setDisconnectedDeviceIDs(m_disconnectedDeviceIDs - QSet<QString>{key});
        upsertDevice(before.info, ConnectionStatus::offline, std::nullopt);
        // Comes after upsertDevice so that the card survives as offline while its rows, selection
        // and raw listing go.
        dropState(key);
        DeviceEntry now = before;
        // The card is read again because isAvailable must judge the updated entry, not the copy
        // taken before the change.
        for (const DeviceEntry& d : m_devices)
            if (d.id() == key) {
                now = d;
                break;
            }
        if (!isAvailable(now)) goOffline(key, std::nullopt);
    } else {
        setDisconnectedDeviceIDs(m_disconnectedDeviceIDs - QSet<QString>{key});
    }
    // Another disconnection may have started during the waits, and its marker must not be cleared
    // by this one.
    if (m_disconnectingDeviceID == key) setDisconnectingDeviceID(std::nullopt);
}

void DownloadsStore::cancelDownload() {
    // Without a run nothing would consume the flag, and an automatic run does not reset it when it
    // starts.
    if (!m_isDownloading) return;
    Log::download().info(QStringLiteral("download cancelado pelo usuário"));
    setCancelRequested(true);
    // Nothing is awaited here: the transfers are asked to stop, and the run sees the flag at its
    // next logger and does its own ending.
    for (const auto& t : std::as_const(m_transfers)) t->stop.request_stop();
}

}  // namespace zavora
