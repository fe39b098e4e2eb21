// The store's own work: the dash search loop (a step at once, then every 5 s, or 15 s while a
// card is connected), the reaction to network path changes, the local-network check, and the
// small answers the screen reads about searching and connecting.
//
// The loop holds the store weakly and sleeps on the injected clock; a step lets the coordinator
// run or scan when due, then lists quietly unless a run, the automatic download or any holder of
// the gate is busy. The periodic work never queues for the gate. A local-network check that finds
// the gate held is retried as soon as the gate frees, so the state does not stay "checking".
// A window that does not hold the library neither searches, lists, follows the network nor checks
// the local network (see mayUseLoggers): its steps only ask the lock again.
#include <QCoreApplication>

#include "cloud/CloudSync.h"
#include "downloads/DownloadsStore.h"
#include "platform/LocationAuthorizing.h"
#include "platform/NetworkPathMonitoring.h"
#include "support/ZVLogger.h"

namespace zavora {

void DownloadsStore::startSearching() {
    if (m_searchStop) return;
    m_searchStop = std::make_unique<std::stop_source>();
    QCoro::Task<> loop = searchLoop(QPointer<DownloadsStore>(this), m_searchStop->get_token());
}

void DownloadsStore::stopSearching() {
    if (!m_searchStop) return;
    m_searchStop->request_stop();
    m_searchStop.reset();
}

void DownloadsStore::shutDown() {
    stopSearching();
    if (m_autoDownload) m_autoDownload->stop();
    if (m_cloud) m_cloud->stop();
}

void DownloadsStore::prepareToQuit() {
    shutDown();
    cancelDownload();
}

void DownloadsStore::endStoppedWork() {
    // Each round delivers what the one before posted: a woken sleep resumes its loop, which ends
    // and resumes its caller, and a timer it dropped is deleted later. The stores' work goes no
    // deeper than a few such steps.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QCoro::Task<> DownloadsStore::searchLoop(QPointer<DownloadsStore> self, std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (!self) co_return;
        Clock* clock = &self->clock();
        const Clock::Duration wait = co_await self->searchStep();
        if (!self || stop.stop_requested()) co_return;
        const bool slept = co_await clock->sleep(wait, stop);
        if (!slept) co_return;
    }
}

QCoro::Task<Clock::Duration> DownloadsStore::searchStep() {
    // A window that does not hold the library only looks again whether it holds it now.
    if (!mayUseLoggers()) co_return searchInterval;
    QPointer<DownloadsStore> self(this);
    if (m_autoDownload) {
        if (m_autoDownloadEnabled)
            co_await m_autoDownload->runIfDue(m_clock->now());
        else
            co_await m_autoDownload->scanIfDue(m_clock->now());
    }
    if (!self) co_return Clock::Duration(std::chrono::seconds(5));
    co_await searchTick();
    if (!self) co_return Clock::Duration(std::chrono::seconds(5));
    const bool connected =
        std::any_of(m_devices.cbegin(), m_devices.cend(),
                    [](const DeviceEntry& d) { return d.status == ConnectionStatus::connected; });
    co_return connected ? connectedInterval : searchInterval;
}

QCoro::Task<> DownloadsStore::searchTick() {
    if (m_isDownloading || m_autoBusy || m_gate.held() || !mayUseLoggers()) co_return;
    if (!tryTakeGate()) co_return;
    QPointer<DownloadsStore> self(this);
    co_await rediscover(false);
    if (!self) co_return;
    QSet<QString> seen;
    const QList<Slot> current = m_slots;
    for (const Slot& slot : current) {
        const bool ok = co_await refreshSlot(slot, true, true);
        if (!self) co_return;
        if (ok && slot->info) seen.insert(slot->info->id());
    }
    setHasSearched(true);

    QSet<QString> stillSlotted;
    for (const Slot& s : m_slots)
        if (s->info) stillSlotted.insert(s->info->id());
    const QSet<QString> gone = m_disconnectedDeviceIDs - stillSlotted;
    if (!gone.isEmpty()) {
        setDisconnectedDeviceIDs(m_disconnectedDeviceIDs - gone);
        for (const QString& id : gone) goOffline(id, std::nullopt);
    }
    for (const QString& id : seen) m_misses.remove(id);
    const QList<DeviceEntry> cards = m_devices;
    for (const DeviceEntry& card : cards) {
        if (card.status != ConnectionStatus::connected || seen.contains(card.id())) continue;
        const int misses = m_misses.value(card.id(), 0) + 1;
        m_misses.insert(card.id(), misses);
        if (misses >= missLimit) goOffline(card.id(), std::nullopt);
    }
    releaseGate();
    if (networkPending) co_await networkChanged();
}

void DownloadsStore::startNetworkMonitoring() {
    if (m_monitoring) return;
    m_monitoring = true;
    if (!pathMonitor) return;
    QPointer<DownloadsStore> self(this);
    pathMonitor->start([self] {
        // Any thread: hop to the store's thread.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self) QCoro::Task<> t = self->networkChanged();
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<> DownloadsStore::networkChanged() {
    if (!mayUseLoggers()) {
        networkPending = false;
        co_return;
    }
    if (m_autoDownload) m_autoDownload->networkPathChanged();
    if (m_autoBusy || m_isDownloading || m_gate.held()) {
        networkPending = true;
        co_return;
    }
    if (!tryTakeGate()) co_return;
    QPointer<DownloadsStore> self(this);
    do {
        networkPending = false;
        if (m_autoDownload && m_autoDownload->scanner()) {
            const auto owed = m_autoDownload->pendingRestore();
            if (owed && !owed->isEmpty()) {
                const QString previous = *owed;
                QCoro::Task<bool> checking = m_autoDownload->settled(previous);
                const bool settled = co_await checking;
                Q_UNUSED(settled);
                if (!self) co_return;
            }
        }
        co_await rediscover(true);
        if (!self) co_return;
        bool any = false;
        const QList<Slot> current = m_slots;
        for (const Slot& slot : current) {
            const bool ok = co_await refreshSlot(slot, true, false);
            if (!self) co_return;
            any = any || ok;
        }
        if (!any && !m_devices.isEmpty()) goOffline(std::nullopt, std::nullopt);
    } while (networkPending);
    releaseGate();
}

QCoro::Task<> DownloadsStore::checkLocalNetwork() {
    // The probe connects to the dash's address.
    if (!localNetworkProbe || !mayUseLoggers()) co_return;
    setLocalNetwork(LocalNetworkState::checking);
    const qint64 generation = m_localNetworkGeneration;
    if (!tryTakeGate()) {
        // Tried again as soon as the gate frees.
        m_localNetworkRecheck = true;
        co_return;
    }
    QPointer<DownloadsStore> self(this);
    LocalNetworkProbe probe = localNetworkProbe;
    const LocalNetworkState result = co_await probe();
    if (!self) co_return;
    releaseGate();
    if (networkPending) co_await networkChanged();
    if (!self) co_return;
    if (m_localNetworkGeneration != generation) co_return;
    if (m_localNetwork != result) setLocalNetwork(result);
    Log::net().info(QStringLiteral("Rede Local: ") + caseName(result));
}

void DownloadsStore::allowLocation() {
    if (!m_autoDownload) return;
    LocationAuthorizing* location = m_autoDownload->location();
    if (!location) return;
    if (location->status() == LocationAuthorization::denied)
        location->openSystemSettings();
    else
        location->requestAuthorization();
}

bool DownloadsStore::showsSearching() const {
    if (m_loggerRefusal) return false;
    for (const DeviceEntry& d : m_devices)
        if (d.status == ConnectionStatus::connected || d.status == ConnectionStatus::downloading)
            return false;
    return true;
}

bool DownloadsStore::isConnecting(const DeviceEntry& entry) const {
    if (!m_connectingDeviceID) return false;
    if (*m_connectingDeviceID == entry.id()) return true;
    const auto dash = availableDash(entry);
    return dash && dash->id == *m_connectingDeviceID;
}

}  // namespace zavora
