// How the live program finds its loggers: the AiM dashes that answer the broadcast discovery on
// the networks the computer is on, one client kept per dash, and the Alfano loggers found over
// Bluetooth beside them. When the broadcast finds nothing but the computer is joined to a dash's
// own access point, the dash is taken to be at 10.0.0.1 (a client limited to Wi-Fi that reads an
// unreachable dash as "not found").
//
// The development setting VELMORA_DASH=HOST:TCP:UDP (DevDash) adds one more dash, typically the
// simulator on loopback, after what discovery found, so the real client can be used against it.
//
// Clients are cached by the dash's cache key (serial and host, or host and name) and never
// dropped: a dash that comes back gets the client it had, with the configuration (and discovery
// reply) it was made with. The directory does not check that a client answers; the store's
// listing and the automatic download's wait for the dash do. Lives on the store's thread.
#pragma once

#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "dash/AiMDashClient.h"
#include "dash/BroadcastDiscovery.h"
#include "dash/DevDash.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

class AlfanoFinder;
class Clock;

class LiveDashDirectory {
public:
    using Discover = std::function<QCoro::Task<QList<DiscoveredDash>>()>;
    using CurrentSSID = std::function<QCoro::Task<std::optional<QString>>()>;
    using MakeClient = std::function<std::shared_ptr<DashClient>(const AiMClientConfig&)>;

    // The discovery window of the live graph, in seconds.
    static constexpr double discoveryWindow = 1.5;
    // The cache key of the dash assumed at 10.0.0.1.
    static inline const QString fallbackKey = QStringLiteral("fallback");

    LiveDashDirectory(Discover discover, CurrentSSID currentSSID, MakeClient makeClient,
                      std::optional<DevDash::Target> devDash = std::nullopt);

    // The broadcast discovery of the live graph: the probe to the interfaces of the moment, the
    // replies collected for `discoveryWindow` on `clock`.
    static Discover broadcast(Clock& clock);
    // AiM clients over the network transport (Wi-Fi only when the configuration says so).
    static MakeClient aimClients(Clock& clock);

    // The settings of a dash found by broadcast, and of the dash assumed on an access point.
    static AiMClientConfig discoveredConfig(const DiscoveredDash& dash);
    static AiMClientConfig fallbackConfig();

    // One client per dash found, in discovery order, or the access point's assumed dash, or
    // none; then the development dash when one is set.
    QCoro::Task<QList<std::shared_ptr<DashClient>>> clients();

    // The store's `discoverClients` in the live graph: the directory's AiM clients and the Alfano
    // loggers of a 3 s Bluetooth scan, found side by side, AiM first.
    static DownloadsStore::DiscoverClients discoverClients(
        std::shared_ptr<LiveDashDirectory> directory, std::shared_ptr<AlfanoFinder> alfano);

private:
    std::shared_ptr<DashClient> cached(const QString& key, const AiMClientConfig& config);

    QHash<QString, std::shared_ptr<DashClient>> m_cache;
    Discover m_discover;
    CurrentSSID m_currentSSID;
    MakeClient m_makeClient;
    std::optional<DevDash::Target> m_devDash;
};

}  // namespace zavora
