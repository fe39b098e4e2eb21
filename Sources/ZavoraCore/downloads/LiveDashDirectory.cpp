// The live dash directory (see LiveDashDirectory.h).
#include "downloads/LiveDashDirectory.h"

#include "alfano/AlfanoFinder.h"
#include "dash/AiMSSID.h"
#include "downloads/AutoDownloader.h"
#include "support/Clock.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// The dash's own address on its access point.
const QString apHost = QStringLiteral("10.0.0.1");

// The settings shared by a discovered dash and the one assumed on an access point;
// `discoveredConfig` and `fallbackConfig` then change only what differs. The values are
// positional, so their order must follow the constructor.
AiMClientConfig baseConfig(const QString& host) {
    return AiMClientConfig(host, 2000, 36002, 3, 10, 30, 300, {2, 4}, std::nullopt, {});
}

// Gives for example `dev|localhost:2000:36002`. The prefix keeps the development dash apart from
// `fallbackKey` in the shared cache.
QString devKey(const DevDash::Target& target) {
    return QStringLiteral("dev|") + target.host + u':' + QString::number(target.tcpPort) + u':' +
           QString::number(target.udpPort);
}

using Clients = QList<std::shared_ptr<DashClient>>;

// Both finders are taken as shared pointers by value, so the coroutine keeps them alive until the
// search ends.
QCoro::Task<Clients> gather(std::shared_ptr<LiveDashDirectory> directory,
                            std::shared_ptr<AlfanoFinder> alfano) {
    // Both start at once; the call lasts as long as the longer of the two.
    QCoro::Task<Clients> aim = directory->clients();
    // A QCoro task starts running when it is created, so the Bluetooth scan must be created before
    // the first `co_await`. Awaiting `aim` earlier would run the two searches one after the other.
    // The optional stays empty when there is no Alfano finder.
    std::optional<QCoro::Task<Clients>> loggers;
    if (alfano) loggers.emplace(alfano->clients(3));
    Clients found = co_await aim;
    if (loggers) {
        const Clients more = co_await *loggers;
        found.append(more);
    }
    co_return found;
}

}  // namespace

LiveDashDirectory::LiveDashDirectory(Discover discover, CurrentSSID currentSSID,
                                     MakeClient makeClient, std::optional<DevDash::Target> devDash)
    : m_discover(std::move(discover)),
      m_currentSSID(std::move(currentSSID)),
      m_makeClient(std::move(makeClient)),
      m_devDash(std::move(devDash)) {}

// The clock is held by plain pointer and must outlive the returned function. The interfaces are
// read inside the lambda, so each discovery uses those present at that moment.
LiveDashDirectory::Discover LiveDashDirectory::broadcast(Clock& clock) {
    Clock* c = &clock;
    return [c] {
        return BroadcastDiscovery::discover(discoveryWindow, BroadcastDiscovery::ipv4Interfaces(),
                                            BSDUDPExchange::runner(*c));
    };
}

// As in `broadcast`, the clock must outlive the function and also the clients it makes, which
// receive a reference to it.
LiveDashDirectory::MakeClient LiveDashDirectory::aimClients(Clock& clock) {
    Clock* c = &clock;
    return [c](const AiMClientConfig& config) -> std::shared_ptr<DashClient> {
        return std::make_shared<AiMDashClient>(config, DashTransport::network(*c, config.wifiOnly),
                                               *c);
    };
}

AiMClientConfig LiveDashDirectory::discoveredConfig(const DiscoveredDash& dash) {
    AiMClientConfig config = baseConfig(dash.host);
    config.discovered = dash.reply;
    return config;
}

AiMClientConfig LiveDashDirectory::fallbackConfig() {
    AiMClientConfig config = baseConfig(apHost);
    config.notFoundIfUnreachable = true;
    config.wifiOnly = true;
    return config;
}

// `config` matters only on a miss; a client already kept under the key is returned with its first
// settings.
std::shared_ptr<DashClient> LiveDashDirectory::cached(const QString& key,
                                                      const AiMClientConfig& config) {
    std::shared_ptr<DashClient> client = m_cache.value(key);
    if (!client) {
        client = m_makeClient(config);
        m_cache.insert(key, client);
    }
    return client;
}

QCoro::Task<QList<std::shared_ptr<DashClient>>> LiveDashDirectory::clients() {
    QList<DiscoveredDash> found;
    // A discovery that throws is logged and then treated like one without replies, so the access
    // point fallback below still gets its chance.
    try {
        QCoro::Task<QList<DiscoveredDash>> finding = m_discover();
        QList<DiscoveredDash> answered = co_await finding;
        found = std::move(answered);
    } catch (...) {
        Log::net().error(QStringLiteral("descoberta de dashes falhou: ") +
                         AutoDownloader::describe(std::current_exception()));
    }

    Clients result;
    // The log names the first dash, but each one found gets a client. The assumed dash is
    // considered only when nothing answered, so it is not added beside a discovered one.
    if (!found.isEmpty()) {
        Log::net().info(QStringLiteral("host escolhido: ") + found.first().host +
                        QStringLiteral(" (descoberto)"));
        for (const DiscoveredDash& dash : found)
            result.append(cached(dash.cacheKey(), discoveredConfig(dash)));
    } else {
        QCoro::Task<std::optional<QString>> reading = m_currentSSID();
        const std::optional<QString> ssid = co_await reading;
        // An unknown network name, or one that is not AiM's, adds no client: the fixed address
        // means a dash only on a dash's own access point.
        if (ssid && AiMSSID::matches(*ssid)) {
            Log::net().info(QStringLiteral("host escolhido: ") + apHost +
                            QStringLiteral(" (fallback modo AP, SSID ") + *ssid + u')');
            result.append(cached(fallbackKey, fallbackConfig()));
        } else {
            Log::net().info(QStringLiteral("sem dash na descoberta; SSID atual ") +
                            ssid.value_or(QStringLiteral("?")) +
                            QStringLiteral(" não é AiM: sem fallback 10.0.0.1"));
        }
    }

    // The development dash is left out if a broadcast reply already came from its host. Only hosts
    // are compared, not ports, and only against the replies in `found`, which do not include the
    // assumed dash.
    if (m_devDash) {
        const DevDash::Target target = *m_devDash;
        const bool discovered =
            std::any_of(found.cbegin(), found.cend(),
                        [&](const DiscoveredDash& d) { return d.host == target.host; });
        if (!discovered) result.append(cached(devKey(target), DevDash::clientConfig(target)));
    }
    co_return result;
}

DownloadsStore::DiscoverClients LiveDashDirectory::discoverClients(
    std::shared_ptr<LiveDashDirectory> directory, std::shared_ptr<AlfanoFinder> alfano) {
    // The returned function shares ownership of the directory, so the client cache lasts as long
    // as the store keeps the function.
    return [directory, alfano] { return gather(directory, alfano); };
}

}  // namespace zavora
