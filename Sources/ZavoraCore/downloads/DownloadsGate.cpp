// The dash access gate and the connection state: the two operations the automatic download runs
// while it holds the gate, the state a card shows, taking devices offline, switching the
// automatic download, and the local-network recheck when the gate frees.
#include <QTimer>

#include "downloads/DownloadsStore.h"
#include "support/ZVLogger.h"

namespace zavora {

// Suspends until the gate is free; every successful wait needs one releaseGate. The store may be
// destroyed during the wait, so callers such as redownload check a QPointer before touching it
// again.
QCoro::Task<> DownloadsStore::acquireGate() { co_await m_gate.acquire(); }

void DownloadsStore::releaseGate() { m_gate.release(); }

// Takes the gate only if that needs no waiting; on false the caller holds nothing and must not
// release.
bool DownloadsStore::tryTakeGate() { return m_gate.tryTake(); }

// The caller must already hold the gate. The final true tells run so, whereas redownload releases
// the gate first and passes false. The run covers this one slot and all of its rows.
QCoro::Task<DownloadRunSummary> DownloadsStore::syncLocked(std::shared_ptr<DashClient> client,
                                                           std::optional<Expected> expected) {
    Slot slot = addClient(client);
    slot->expected = expected;
    const std::optional<QList<Slot>> one = QList<Slot>{slot};
    const std::optional<QSet<QString>> every;
    QCoro::Task<DownloadRunSummary> running = run(one, every, true);
    DownloadRunSummary s = co_await running;
    co_return s;
}

// Refreshes the slot without downloading, also under the caller's gate. A failure is reported
// under the device id, or "?" when the logger never gave its details.
QCoro::Task<DownloadRunSummary> DownloadsStore::listLocked(std::shared_ptr<DashClient> client,
                                                           std::optional<Expected> expected) {
    Slot slot = addClient(client);
    slot->expected = expected;
    const bool ok = co_await refreshSlot(slot, false, false);
    DownloadRunSummary summary;
    if (!ok) summary.unreachable.append(slot->info ? slot->info->id() : QStringLiteral("?"));
    co_return summary;
}

DeviceState DownloadsStore::state(const DeviceEntry& entry) const {
    switch (ConnectionStatus::Case(entry.status)) {
        case ConnectionStatus::connected:
            // Checked before done, so a finished device shows connecting again while a refresh
            // runs.
            if (m_isRefreshing || isConnecting(entry)) return DeviceState::connecting;
            if (m_doneDeviceIDs.contains(entry.id())) return DeviceState::done;
            return DeviceState::connected;
        case ConnectionStatus::downloading:
            return DeviceState::downloading;
        case ConnectionStatus::offline:
        case ConnectionStatus::needsRestart:
            return isConnecting(entry) ? DeviceState::connecting : DeviceState::offline;
    }
    return DeviceState::offline;
}

bool DownloadsStore::isAvailable(const DeviceEntry& entry) const {
    if (entry.status != ConnectionStatus::offline && entry.status != ConnectionStatus::needsRestart)
        return false;
    return availableDash(entry).has_value();
}

void DownloadsStore::goOffline(const std::optional<QString>& id,
                               const std::optional<QString>& message) {
    // Works on a copy, because upsertDevice changes m_devices during the loop.
    const QList<DeviceEntry> cards = m_devices;
    QSet<QString> ids;
    for (const DeviceEntry& card : cards) {
        if (id && card.id() != *id) continue;
        upsertDevice(card.info, ConnectionStatus::offline, message);
        ids.insert(card.id());
    }
    // An id that matches no card leaves rows and selection untouched.
    if (ids.isEmpty()) return;
    QList<SessionRow> rows;
    for (const SessionRow& r : m_sessions)
        if (!ids.contains(r.deviceID)) rows.append(r);
    setSessions(rows);
    QStringList selected;
    for (const QString& s : m_selectedSessionIDs) {
        // Row ids read device#key, so "AB#7" belongs to device "AB". An id without # would come
        // back whole from section, hence the separate test that keeps it selected.
        const QString device = s.section(u'#', 0, 0);
        if (!s.contains(u'#') || !ids.contains(device)) selected.append(s);
    }
    setSelectedSessionIDs(selected);
    setDoneDeviceIDs(m_doneDeviceIDs - ids);
    for (const QString& i : ids) {
        m_misses.remove(i);
        m_rawLists.remove(i);
    }
}

// Only switching on can be refused; switching off goes through even in a window that may not use
// the loggers.
void DownloadsStore::setAutoDownload(bool on) {
    // Only the window that holds the library talks to the loggers (see mayUseLoggers).
    if (on && !mayUseLoggers()) return;
    Log::net().info(
        QStringLiteral("download automático ") +
        (on ? QStringLiteral("ligado") : QStringLiteral("desligado")) +
        QStringLiteral(" (coordenador ") +
        (m_autoDownload ? caseName(m_autoDownload->mode()) : QStringLiteral("ausente")) + u')');
    assign(m_autoDownloadEnabled, on, &DownloadsStore::autoDownloadEnabledChanged);
    if (!m_autoDownload) return;
    if (on) {
        m_autoDownload->start();
    } else {
        m_autoDownload->stop();
        // A pending permission request makes no sense once the switch is off, so it returns to
        // idle.
        if (m_autoActivity == AutoDownloadActivity::needsLocationPermission)
            setAutoActivity(AutoDownloadActivity::idle);
    }
}

// Clears the flag first, then checks on the next pass of the event loop, after the current caller
// has returned. With this as context, the timer never fires on a destroyed store.
void DownloadsStore::scheduleLocalNetworkRecheck() {
    m_localNetworkRecheck = false;
    QTimer::singleShot(0, this, [this] { QCoro::Task<> t = checkLocalNetwork(); });
}

}  // namespace zavora
