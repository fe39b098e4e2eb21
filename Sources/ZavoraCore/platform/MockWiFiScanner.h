// A scripted Wi-Fi for tests and staged runs: a fixed list of networks, the network the computer
// is on, passwords that joins must present, joins scripted to fail, the network the computer goes
// back to after a disconnect, and a record of every scan, join attempt and password passed.
//
// Every operation holds the one lock for its whole body, so it may be used from any thread and a
// join is atomic against scripting calls; the coroutines never suspend. Failure precedence of a
// join: a wrong or missing password (the wrong-password code), then a scripted failure
// (`joinFailed`, not using up a count on a password failure), then a name not in the list
// (`networkNotFound`). The application's own start-up never creates one.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

#include "platform/WiFiScanner.h"

namespace zavora {

class MockWiFiScanner final : public WiFiScanner {
public:
    MockWiFiScanner(QList<WiFiNetwork> networks, std::optional<QString> current);

    // "Paddock", a dash without a name, a dash named "Azul" and a phone hotspot.
    static const QList<WiFiNetwork>& sampleNetworks();

    // The password a join to `ssid` must present (replaces an earlier one).
    void requirePassword(const QString& password, const QString& ssid);
    // The next `count` join attempts to `ssid` fail (replaces, does not add); the largest count
    // fails forever.
    void failJoins(const QString& ssid, qint64 count);
    void setNetworks(QList<WiFiNetwork> networks);
    // The network the computer returns to after a disconnect (none: it stays off any network).
    std::optional<QString> autoRejoin() const;
    void setAutoRejoin(std::optional<QString> ssid);

    // Copies taken under the lock: each successful join's name and "-" for each disconnect; the
    // name of every join attempt; the password of every attempt (parallel to `attempts`).
    QStringList joinHistory() const;
    QStringList attempts() const;
    QList<std::optional<QString>> joinPasswords() const;
    qint64 scanCount() const;

    QCoro::Task<std::optional<QString>> currentSSID() override;
    QCoro::Task<QList<WiFiNetwork>> scan() override;
    QCoro::Task<> join(WiFiNetwork network, std::optional<QString> password) override;
    QCoro::Task<> disconnect() override;

    static inline const QString wrongPasswordText = QStringLiteral("senha incorreta (simulado)");

private:
    mutable std::mutex m_lock;
    QList<WiFiNetwork> m_networks;
    std::optional<QString> m_current;
    QStringList m_joins;
    QStringList m_tries;
    QHash<QString, qint64> m_failures;
    QHash<QString, QString> m_required;
    QList<std::optional<QString>> m_passwords;
    qint64 m_scans = 0;
    std::optional<QString> m_rejoinTo;
};

}  // namespace zavora
