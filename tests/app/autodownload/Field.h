// A downloads store in the field: the computer on its home network ("Casa") with dash access
// points around it, each routing 10.0.0.1 to a simulated dash, the real AiM client reaching them
// through the live dash directory (or through per-network clients, when a test asks), saved
// passwords in memory, a recording notifier and a hopping coordinator installed in the store.
#pragma once

#include "AutoHarness.h"

namespace zavora::test {

inline const QString home = QStringLiteral("Casa");

struct FieldOptions {
    AutoDownloadMode mode = AutoDownloadMode::accessPointHopping;
    std::optional<QString> current = home;
    bool perNetworkClients = false;  // the coordinator's own client factory
    std::optional<LocationAuthorization> location;
    HopTiming timing;
};

struct Field {
    using Options = FieldOptions;

    Library lib;
    std::shared_ptr<MockWiFiScanner> wifi;
    std::shared_ptr<AirScanner> scanner;
    std::shared_ptr<Air> air = std::make_shared<Air>();
    std::shared_ptr<MemoryPasswordStore> passwords = std::make_shared<MemoryPasswordStore>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<MockLocationAuthorizer> location;
    std::shared_ptr<LiveDashDirectory> directory;
    std::unique_ptr<DownloadsStore> store;
    int madeClients = 0;

    explicit Field(QList<WiFiNetwork> networks, Options options = {}) {
        networks.prepend(WiFiNetwork(home, -40, true));
        wifi = std::make_shared<MockWiFiScanner>(networks, options.current);
        scanner = std::make_shared<AirScanner>(wifi);
        scanner->clock = &lib.clock;
        air->wifi = wifi;
        air->clock = &lib.clock;
        store = lib.open();
        store->notifier = notifier;

        Clock* clock = &lib.clock;
        std::shared_ptr<Air> a = air;
        const LiveDashDirectory::Discover nothing = []() -> QCoro::Task<QList<DiscoveredDash>> {
            co_return QList<DiscoveredDash>{};
        };
        std::shared_ptr<AirScanner> s = scanner;
        directory = std::make_shared<LiveDashDirectory>(
            nothing, [s] { return s->currentSSID(); },
            [a, clock](const AiMClientConfig& config) -> std::shared_ptr<DashClient> {
                return std::make_shared<AiMDashClient>(config, Air::transport(a), *clock);
            });
        store->discoverClients = LiveDashDirectory::discoverClients(directory, nullptr);

        AutoDownloadCoordinator::MakeClient make;
        if (options.perNetworkClients)
            make = [this, a, clock](const WiFiNetwork&) -> std::shared_ptr<DashClient> {
                ++madeClients;
                AiMClientConfig config(QStringLiteral("10.0.0.1"), 2000, 36002, 3, 10, 30, 300, {},
                                       std::nullopt, {});
                return std::make_shared<AiMDashClient>(config, Air::transport(a), *clock);
            };
        if (options.location)
            location = std::make_shared<MockLocationAuthorizer>(*options.location);
        store->setAutoDownloadCoordinator(
            AutoDownloadCoordinator::create(*store, options.mode, 60, scanner, location,
                                            options.timing, passwords, make, lib.clock));
    }

    ~Field() {
        store.reset();
        spin();
    }

    AutoDownloader& coordinator() { return test::coordinator(*store); }

    // A simulated dash on the access point `ssid`.
    std::shared_ptr<MockDashEngine> addDash(const QString& ssid, quint32 serial,
                                            const QString& name, int sessions = 3) {
        auto engine = std::make_shared<MockDashEngine>(smallSessions(sessions, serial),
                                                       dashReply(serial, name, ssid));
        air->dashes.insert(ssid, engine);
        return engine;
    }

    // The store remembers the dash as a device met before.
    void know(quint32 serial, const QString& name) {
        store->remember(dashInfo(serial, name, QStringLiteral("10.0.0.1")));
    }

    std::optional<QString> current() const { return QCoro::waitFor(wifi->currentSSID()); }

    QList<DownloadRunSummary> cycle() { return drive(lib.clock, coordinator().runOnce()); }

    QStringList storedSessions() const {
        QStringList out;
        for (const QString& f : filesBelow(lib.root))
            if (f.endsWith(QLatin1String(".xrz"))) out << f;
        return out;
    }
};

}  // namespace zavora::test
