// Listing and rediscovery: one client slot listed under the listing deadline, its identity
// reconciled with what the dash's network name promises and with the cards, the result applied
// to the card, the index and the rows; the slot list rebuilt from discovery.
//
// A listing records the device's last-seen time in memory only; the index is written when the
// listing brings a real change (a device met for the first time, or a changed identity), so a
// quiet search step every few seconds costs no database write and no sync cycle.
#include "dash/AiMSSID.h"
#include "downloads/DashNames.h"
#include "downloads/DownloadsStore.h"
#include "downloads/ErrorText.h"
#include "support/ZVLogger.h"

namespace zavora {

// Turns the clients that discovery returns into slots, asks each one who it is and then what
// sessions it holds, and carries the answer into the index, the device cards and the rows.
// rediscover replaces m_slots but keeps the slot object of a client it already knows, so the
// identity refreshSlot stored there survives the next search. A finished listing goes to
// applyAfterListing. refresh takes the access gate around refreshLocked, which does not take it
// itself. The store can go away during a co_await, so the coroutines test a QPointer before they
// touch members again.
std::optional<QString> DownloadsStore::slotDeviceID(const Slot& slot) const {
    if (!slot->info) return std::nullopt;
    return slot->info->id();
}

// Returns true only when both requests succeeded and their result was applied. quiet leaves the
// searching flags alone; silentFail logs an error but keeps it off the listing error and the card,
// except that a denied local network is still noted. A device in m_disconnectedDeviceIDs is turned
// away before any request.
QCoro::Task<bool> DownloadsStore::refreshSlot(Slot slot, bool quiet, bool silentFail) {
    if (slot->info && m_disconnectedDeviceIDs.contains(slot->info->id())) co_return false;
    QPointer<DownloadsStore> self(this);
    if (!quiet) setIsRefreshing(true);
    const auto close = [&] {
        if (!quiet && self) {
            setIsRefreshing(false);
            setHasSearched(true);
        }
    };
    const auto fail = [&](const std::exception_ptr& error) {
        // A cancelled request is not a failure: nothing is logged or shown, but the callers still
        // run close, so the refreshing flag is cleared.
        if (isCancellation(error)) return;
        Log::download().error(QStringLiteral("listagem falhou: ") + errorText(error));
        bool denied = false;
        bool notFound = false;
        // Rethrowing is the way to read the type behind an exception_ptr. An error that is not a
        // DashError leaves both flags false and is shown by its text alone.
        try {
            std::rethrow_exception(error);
        } catch (const DashError& e) {
            denied = e.kind() == DashError::Kind::localNetworkDenied;
            notFound = e.kind() == DashError::Kind::notFound;
        } catch (...) {
        }
        if (silentFail) {
            if (denied) setLocalNetwork(LocalNetworkState::denied);
            return;
        }
        setDashNotFound(notFound);
        setListingError(notFound ? std::nullopt : std::optional<QString>(errorText(error)));
        if (notFound) goOffline(std::nullopt, std::nullopt);
        if (denied) setLocalNetwork(LocalNetworkState::denied);
        if (slot->info) goOffline(slot->info->id(), errorText(error));
    };

    std::shared_ptr<DashClient> client = slot->client;
    DeviceInfo info;
    std::exception_ptr failure;
    try {
        // The lambda holds its own reference to the client, so a rediscovery that drops the slot
        // during the request does not free it.
        const std::function<QCoro::Task<DeviceInfo>(std::stop_token)> ask =
            [client](std::stop_token st) { return client->deviceInfo(st); };
        QCoro::Task<DeviceInfo> asking =
            withListingTimeout<DeviceInfo>(*m_clock, timeouts.listing, ask);
        DeviceInfo reported = co_await asking;
        info = std::move(reported);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the failure is handled, because fail writes to the store.
    if (!self) co_return false;
    if (failure) {
        fail(failure);
        close();
        co_return false;
    }

    const auto unnamed = [](const DeviceInfo& i) {
        return i.serial == 0 && (i.name.isEmpty() || isIPLike(i.name));
    };
    // The promised identity fills in only for a device that gave neither a serial nor a real name.
    // A promised serial that does not parse as a number leaves 0.
    if (slot->expected && unnamed(info)) {
        if (slot->expected->name) info.name = *slot->expected->name;
        if (slot->expected->serial && !slot->expected->serial->isEmpty())
            if (const auto n = DashNames::readUInt32(*slot->expected->serial)) info.serial = *n;
    }
    // Without a serial or a name there is no identity to file sessions under, so the slot is left
    // as it was and no error is shown.
    if (unnamed(info)) {
        close();
        co_return false;
    }
    // Needs a serial on both sides: a reported 0 proves no mismatch and passes. On a mismatch the
    // method stops before slot->info is assigned, so nothing is listed or indexed under the wrong
    // device.
    if (slot->expected && slot->expected->serial && info.serial != 0 &&
        !AiMSSID::serialMatches(*slot->expected->serial, info.serial)) {
        Log::net().error(QStringLiteral("modoA: serial ") + QString::number(info.serial) +
                         QStringLiteral(" diferente do SSID (") + *slot->expected->serial +
                         QStringLiteral("): não baixa"));
        setListingError(QStringLiteral("O serial do dash não confere com o da rede."));
        close();
        co_return false;
    }
    // A device that gave only its name borrows the serial of the first card with that name,
    // ignoring case. This comes before the identity is stored, as the steps below take the id from
    // info.
    if (info.serial == 0)
        for (const DeviceEntry& card : m_devices)
            if (!card.info.name.isEmpty() &&
                card.info.name.compare(info.name, Qt::CaseInsensitive) == 0) {
                info.serial = card.info.serial;
                break;
            }

    // Stored before the sessions are requested, so a failure of that second request can mark this
    // device's card offline.
    slot->info = info;
    migrateFolder(info);

    QList<DashSession> list;
    try {
        const std::function<QCoro::Task<QList<DashSession>>(std::stop_token)> ask =
            [client](std::stop_token st) { return client->listSessions(st); };
        QCoro::Task<QList<DashSession>> listing =
            withListingTimeout<QList<DashSession>>(*m_clock, timeouts.listing, ask);
        QList<DashSession> listed = co_await listing;
        list = std::move(listed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    if (failure) {
        fail(failure);
        close();
        co_return false;
    }

    applyAfterListing(info, list);
    close();
    co_return true;
}

void DownloadsStore::applyAfterListing(const DeviceInfo& info, const QList<DashSession>& list) {
    setListingError(std::nullopt);
    setDashNotFound(false);
    ++m_localNetworkGeneration;
    setLocalNetwork(LocalNetworkState::ok);

    const auto rec = m_index.devices.constFind(info.id());
    // Compared before touch, which updates the index. A known device with equal info gives false,
    // and then no save follows.
    const bool changed = rec == m_index.devices.cend() || !(rec->info == info);
    m_index.touch(info, m_clock->wallNow());
    // A window that does not hold the library writes no record of the logger.
    noteIndexChange(info.id());
    if (changed && holdsLibrary()) saveIndex();

    upsertDevice(info, ConnectionStatus::connected, std::nullopt);
    replaceRows(info.id(), list);
    // Scans the rows that replaceRows has just set, so it must follow that call. One new session
    // is enough to take the device out of the done set.
    const bool anyNew =
        std::any_of(m_sessions.cbegin(), m_sessions.cend(), [&](const SessionRow& r) {
            return r.deviceID == info.id() && r.status == SessionStatus::new_;
        });
    if (anyNew && m_doneDeviceIDs.contains(info.id())) {
        QSet<QString> done = m_doneDeviceIDs;
        done.remove(info.id());
        setDoneDeviceIDs(done);
    }
}

QCoro::Task<> DownloadsStore::refreshLocked() {
    QPointer<DownloadsStore> self(this);
    co_await rediscover(true);
    if (!self) co_return;
    // A copy, because m_slots can be replaced or extended while a slot is being listed. The shared
    // pointers keep the slots alive.
    const QList<Slot> current = m_slots;
    for (const Slot& slot : current) {
        // The result is ignored on purpose: one slot that fails does not keep the following ones
        // from being listed.
        const bool ok = co_await refreshSlot(slot, false, false);
        Q_UNUSED(ok);
        if (!self) co_return;
    }
    setHasSearched(true);
}

// When discovery throws, or no discovery function is set, the previous slots stay as they are.
// With markOffline, the devices of vanished clients go offline.
QCoro::Task<> DownloadsStore::rediscover(bool markOffline) {
    if (!discoverClients) co_return;
    QPointer<DownloadsStore> self(this);
    Clients clients;
    try {
        Clients found = co_await discoverClients();
        clients = std::move(found);
    } catch (...) {
        Log::net().error(QStringLiteral("descoberta falhou: ") +
                         errorText(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    QList<Slot> next;
    // With slots A and B and discovered clients B and C, next holds the existing B and a fresh C,
    // and A ends up in dropped. The order is that of discovery.
    for (const auto& client : clients) {
        const auto existing = std::find_if(m_slots.cbegin(), m_slots.cend(),
                                           [&](const Slot& s) { return s->client == client; });
        next.append(existing != m_slots.cend()
                        ? *existing
                        : std::make_shared<ClientSlot>(ClientSlot{client, {}, {}}));
    }
    QList<Slot> dropped;
    for (const Slot& s : m_slots)
        if (!next.contains(s)) dropped.append(s);
    m_slots = next;
    if (markOffline)
        for (const Slot& s : dropped)
            if (s->info) goOffline(s->info->id(), std::nullopt);
}

// Adding a client twice gives back its first slot, with the identity it already learned.
DownloadsStore::Slot DownloadsStore::addClient(std::shared_ptr<DashClient> client) {
    for (const Slot& s : m_slots)
        if (s->client == client) return s;
    Slot slot = std::make_shared<ClientSlot>(ClientSlot{std::move(client), {}, {}});
    m_slots.append(slot);
    return slot;
}

QCoro::Task<> DownloadsStore::refresh() {
    if (!mayUseLoggers()) co_return;
    QPointer<DownloadsStore> self(this);
    // Lives until the coroutine ends, so the whole refresh counts as an action of the user.
    UserOperation op(this);
    co_await acquireGate();
    if (!self) co_return;
    co_await refreshLocked();
    if (self) releaseGate();
}

}  // namespace zavora
