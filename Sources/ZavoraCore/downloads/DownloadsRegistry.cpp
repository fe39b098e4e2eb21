// The device registry: remembering and forgetting loggers, the per-device transient state, the
// dashes that can be joined or reached now, the rows under the new-only filter, and the one
// operation that changes device cards.
#include <algorithm>

#include "dash/AiMSSID.h"
#include "downloads/DashNames.h"
#include "downloads/DownloadsStore.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// A remembered device and a logger identity are the same logger.
bool sameDevice(const DeviceInfo& known, const DeviceInfo& info) {
    // When both serials are known they alone decide, so two loggers that share a name stay apart.
    // With a 0 on either side the name decides, ignoring case, and an empty known name matches
    // nothing, so nameless entries are not merged.
    if (known.serial != 0 && info.serial != 0) return known.serial == info.serial;
    return !known.name.isEmpty() && known.name.compare(info.name, Qt::CaseInsensitive) == 0;
}

// Absent, empty, unreadable and zero serials all come back as nullopt, so callers can treat a "0"
// text exactly like no serial at all.
std::optional<quint32> nonZeroSerial(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    const auto n = DashNames::readUInt32(*text);
    if (!n || *n == 0) return std::nullopt;
    return n;
}

}  // namespace

bool DownloadsStore::isIPLike(const QString& text) { return DashNames::isIPLike(text); }

bool DownloadsStore::matches(const AvailableDash& dash, const DeviceInfo& info) {
    // Two usable serials settle the answer even when they differ; id and name are compared only
    // when one side has no serial.
    if (nonZeroSerial(dash.serial) && info.serial != 0)
        return AiMSSID::serialMatches(*dash.serial, info.serial);
    if (dash.id == info.id()) return true;
    // Without this check a nameless logger would equal any dash whose name is also empty.
    if (info.name.isEmpty()) return false;
    return dash.name.compare(info.name, Qt::CaseInsensitive) == 0;
}

void DownloadsStore::remember(const DeviceInfo& info) {
    std::optional<KnownDevice> existing;
    for (const KnownDevice& k : m_known)
        if (sameDevice(k.info, info)) {
            existing = k;
            break;
        }
    std::optional<QString> ssid;
    for (const WiFiNetwork& n : m_nearbyNetworks)
        if (matches(AvailableDash::fromNetwork(n), info)) {
            ssid = n.ssid;
            break;
        }
    // A network seen now gives the ssid; otherwise the stored one stays, so a logger reached while
    // its network is out of sight does not lose it. The alias is carried over the same way.
    if (!ssid && existing) ssid = existing->ssid;
    const KnownDevice entry{info, ssid, existing ? existing->alias : std::nullopt};
    // upsertDevice calls this on every card change, so an unchanged entry returns before anything
    // is published or saved.
    if (existing && *existing == entry) return;
    // Every entry for the same logger is dropped, not just the first, so older duplicates collapse
    // into the new entry, which goes to the end.
    QList<KnownDevice> known;
    for (const KnownDevice& k : m_known)
        if (!sameDevice(k.info, info)) known.append(k);
    known.append(entry);
    setKnown(known);
    saveKnown();
}

void DownloadsStore::forget(const QString& id) {
    const auto card = std::find_if(m_devices.cbegin(), m_devices.cend(),
                                   [&](const DeviceEntry& d) { return d.id() == id; });
    if (card == m_devices.cend()) return;
    if (card->status == ConnectionStatus::downloading) return;
    // Copied because card points into m_devices, while the known list is filtered by this info
    // after setDevices has run.
    const DeviceInfo info = card->info;
    QList<DeviceEntry> devices;
    for (const DeviceEntry& d : m_devices)
        if (d.id() != id) devices.append(d);
    setDevices(devices);
    QList<KnownDevice> known;
    for (const KnownDevice& k : m_known)
        if (!sameDevice(k.info, info)) known.append(k);
    setKnown(known);
    dropState(id);
    saveKnown();
}

// Clears what is held under one device id and leaves the card and the remembered entry to the
// caller, so an offline card can stay while its rows go.
void DownloadsStore::dropState(const QString& id) {
    QList<SessionRow> rows;
    for (const SessionRow& r : m_sessions)
        if (r.deviceID != id) rows.append(r);
    setSessions(rows);
    // The '#' ends the device part of a row id: for device "12" the prefix "12#" does not match a
    // row starting "123#".
    const QString prefix = id + u'#';
    QStringList selected;
    for (const QString& s : m_selectedSessionIDs)
        if (!s.startsWith(prefix)) selected.append(s);
    setSelectedSessionIDs(selected);
    QSet<QString> done = m_doneDeviceIDs;
    done.remove(id);
    setDoneDeviceIDs(done);
    m_misses.remove(id);
    m_rawLists.remove(id);
}

QList<AvailableDash> DownloadsStore::availableDashes() const {
    QList<AvailableDash> out;
    for (const DeviceEntry& d : m_devices) {
        // A device the user disconnected is still listed here, whatever status its card shows,
        // because it can be joined again.
        const bool reachable = d.status == ConnectionStatus::connected ||
                               d.status == ConnectionStatus::downloading ||
                               m_disconnectedDeviceIDs.contains(d.id());
        if (!reachable) continue;
        AvailableDash dash;
        dash.id = d.id();
        dash.name = d.info.displayName();
        if (d.info.serial != 0) dash.serial = QString::number(d.info.serial);
        dash.origin = AvailableDash::Origin::current();
        out.append(dash);
    }
    for (const WiFiNetwork& n : m_nearbyNetworks) {
        const AvailableDash d = AvailableDash::fromNetwork(n);
        // Cards were added first, so a logger that is both carded and nearby keeps its card's
        // entry. Two usable serials decide; otherwise an equal id or name is enough.
        const bool duplicate = std::any_of(out.cbegin(), out.cend(), [&](const AvailableDash& x) {
            const auto xs = nonZeroSerial(x.serial);
            const auto ds = nonZeroSerial(d.serial);
            if (xs && ds) return AiMSSID::serialMatches(*d.serial, *xs);
            return x.id == d.id || x.name.compare(d.name, Qt::CaseInsensitive) == 0;
        });
        if (!duplicate) out.append(d);
    }
    return out;
}

std::optional<AvailableDash> DownloadsStore::availableDash(const DeviceEntry& entry) const {
    for (const AvailableDash& d : availableDashes())
        if (matches(d, entry.info)) return d;
    return std::nullopt;
}

QList<AvailableDash> DownloadsStore::unlistedDashes() const {
    QList<AvailableDash> out;
    for (const AvailableDash& d : availableDashes()) {
        // Cards of every status are checked, so an offline card also keeps its network out of this
        // list.
        const bool carded = std::any_of(m_devices.cbegin(), m_devices.cend(),
                                        [&](const DeviceEntry& c) { return matches(d, c.info); });
        if (!carded) out.append(d);
    }
    return out;
}

QList<SessionRow> DownloadsStore::visibleSessions() const {
    if (!m_onlyNew) return m_sessions;
    QList<SessionRow> out;
    for (const SessionRow& r : m_sessions)
        if (r.status == SessionStatus::new_) out.append(r);
    return out;
}

void DownloadsStore::upsertDevice(const DeviceInfo& info, ConnectionStatus status,
                                  const std::optional<QString>& message) {
    // With no serial and no name beyond an address there is nothing to recognise the logger by
    // later, so it gets neither a card nor a remembered entry.
    if (info.serial == 0 && (info.name.isEmpty() || isIPLike(info.name))) return;
    QList<DeviceEntry> devices = m_devices;
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const DeviceEntry& d) {
        if (d.info.serial != 0 && info.serial != 0) return d.info.serial == info.serial;
        return (!d.info.name.isEmpty() &&
                d.info.name.compare(info.name, Qt::CaseInsensitive) == 0) ||
               d.id() == info.id();
    });
    std::optional<QString> replacedID;
    if (found != devices.end()) {
        // A match by serial or name can carry a different id, for instance once a serial becomes
        // known. Rows and selection are keyed by the old id, so they are dropped after the new
        // card is in place.
        if (found->id() != info.id()) replacedID = found->id();
        *found = DeviceEntry{info, status, message};
    } else {
        devices.append(DeviceEntry{info, status, message});
    }
    setDevices(devices);
    if (replacedID) dropState(*replacedID);
    remember(info);
}

}  // namespace zavora
