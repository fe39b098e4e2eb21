// The computer's Wi-Fi through NetworkManager on the system D-Bus.
//
// - The current network: the Wi-Fi device's active access point's name.
// - A scan: RequestScan, then the device's LastScan changing (or the scan wait passing on the
//   injected clock; a refused request, as right after another scan, just reads the list), then
//   every access point's name, strength and security. Names are decoded from their bytes; hidden
//   networks are left out; strength in per cent becomes dBm (see NetworkManagerMapping).
// - A join: AddAndActivateConnection2 with a volatile connection (kept in NetworkManager's memory
//   only and dropped when it goes down, so the password never reaches a file on disk), not set to
//   connect by itself, visible to this user only, bounded by the join deadline on the injected
//   clock. A join that fails or times out deactivates and deletes what it started, so no connection
//   carrying a refused password stays behind. The failure reasons map onto WiFiError as
//   NetworkManagerMapping describes.
// - Leaving: DeactivateConnection of the connection our last join made, and nothing else; never
//   Device.Disconnect, which would also stop the system from reconnecting to its own network.
//
// No Wi-Fi device, no NetworkManager or no system bus at all give `noInterface` (or no current
// network) at once; every call carries a D-Bus time-out, so nothing waits for ever. Passwords are
// never logged, and are scrubbed from any NetworkManager text that reaches an error.
//
// Lives on the main thread; its operations suspend on D-Bus replies and never block. It must
// outlive the operations it runs (the composition root owns it for the program's life).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

#include "platform/WiFiScanner.h"
#include "support/Clock.h"

namespace zavora {

struct NetworkManagerTiming {
    // From the start of a join to an activated connection.
    Clock::Duration joinDeadline = std::chrono::seconds(30);
    // How long a scan waits for NetworkManager to report fresh results.
    Clock::Duration scanWait = std::chrono::seconds(10);
    // Time-out of each D-Bus call (a transport bound; decisions use the clock).
    int callTimeoutMs = 25000;
};

class NetworkManagerScanner final : public QObject, public WiFiScanner {
    Q_OBJECT
public:
    explicit NetworkManagerScanner(Clock& clock, QDBusConnection bus = QDBusConnection::systemBus(),
                                   NetworkManagerTiming timing = {});
    ~NetworkManagerScanner() override;

    QCoro::Task<std::optional<QString>> currentSSID() override;
    QCoro::Task<QList<WiFiNetwork>> scan() override;
    QCoro::Task<> join(WiFiNetwork network, std::optional<QString> password) override;
    QCoro::Task<> disconnect() override;

private:
    struct AccessPoint {
        QString path;
        QByteArray ssid;
        int strength = 0;
        quint32 flags = 0, wpaFlags = 0, rsnFlags = 0;
    };
    struct Ours {
        QString active;
        QString settings;
        QString ssid;
    };

    QCoro::Task<QString> wifiDevice();
    QCoro::Task<QList<AccessPoint>> accessPoints(QString device);
    QCoro::Task<> requestScanAndWait(QString device, QVariantMap options, Clock::Duration limit);
    QCoro::Task<> activate(QString ssid, std::optional<QString> password);
    QCoro::Task<> dropConnection(QString active, QString settings);

    Clock& m_clock;
    QDBusConnection m_bus;
    NetworkManagerTiming m_timing;
    std::optional<Ours> m_ours;
};

}  // namespace zavora
