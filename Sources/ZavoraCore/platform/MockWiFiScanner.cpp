// The scripted Wi-Fi: state changes only through its operations and scripting calls.
#include "platform/MockWiFiScanner.h"

#include <algorithm>
#include <limits>

#include "platform/WiFiError.h"

namespace zavora {

// `current` is copied first and moved last. Members initialise in declaration order, so
// `m_current` must stay declared before `m_rejoinTo`, or it would copy a moved-from value. Until
// `setAutoRejoin` is called, a disconnect returns to the starting network.
MockWiFiScanner::MockWiFiScanner(QList<WiFiNetwork> networks, std::optional<QString> current)
    : m_networks(std::move(networks)), m_current(current), m_rejoinTo(std::move(current)) {}

const QList<WiFiNetwork>& MockWiFiScanner::sampleNetworks() {
    static const QList<WiFiNetwork> networks{
        WiFiNetwork(QStringLiteral("Paddock"), -50, true),
        WiFiNetwork(QStringLiteral("AiM-MYC6-6013123"), -55, false),
        WiFiNetwork(QStringLiteral("AiM-M6-0013124-Azul"), -70, false),
        WiFiNetwork(QStringLiteral("iPhone da Equipe"), -40, true),
    };
    return networks;
}

void MockWiFiScanner::requirePassword(const QString& password, const QString& ssid) {
    std::lock_guard guard(m_lock);
    m_required.insert(ssid, password);
}

// With a count of 2 the next two attempts that get past the password check fail and the third goes
// on; 0 or less cancels an earlier script.
void MockWiFiScanner::failJoins(const QString& ssid, qint64 count) {
    std::lock_guard guard(m_lock);
    m_failures.insert(ssid, count);
}

// The current network is kept even when the new list lacks it; only later scans and joins see the
// change.
void MockWiFiScanner::setNetworks(QList<WiFiNetwork> networks) {
    std::lock_guard guard(m_lock);
    m_networks = std::move(networks);
}

std::optional<QString> MockWiFiScanner::autoRejoin() const {
    std::lock_guard guard(m_lock);
    return m_rejoinTo;
}

// Takes effect at the next disconnect; the current network does not change now.
void MockWiFiScanner::setAutoRejoin(std::optional<QString> ssid) {
    std::lock_guard guard(m_lock);
    m_rejoinTo = std::move(ssid);
}

QStringList MockWiFiScanner::joinHistory() const {
    std::lock_guard guard(m_lock);
    return m_joins;
}

QStringList MockWiFiScanner::attempts() const {
    std::lock_guard guard(m_lock);
    return m_tries;
}

QList<std::optional<QString>> MockWiFiScanner::joinPasswords() const {
    std::lock_guard guard(m_lock);
    return m_passwords;
}

qint64 MockWiFiScanner::scanCount() const {
    std::lock_guard guard(m_lock);
    return m_scans;
}

QCoro::Task<std::optional<QString>> MockWiFiScanner::currentSSID() {
    std::lock_guard guard(m_lock);
    std::optional<QString> current = m_current;  // a copy: GCC 12 moves a member in co_return
    co_return current;
}

QCoro::Task<QList<WiFiNetwork>> MockWiFiScanner::scan() {
    std::lock_guard guard(m_lock);
    ++m_scans;
    QList<WiFiNetwork> networks = m_networks;  // a copy: GCC 12 moves a member in co_return
    co_return networks;
}

QCoro::Task<> MockWiFiScanner::join(WiFiNetwork network, std::optional<QString> password) {
    std::unique_lock guard(m_lock);
    const QString ssid = network.ssid;
    // Name and password are recorded together before any check can throw, so failed attempts are
    // listed too and the two lists keep equal length.
    m_tries.append(ssid);
    m_passwords.append(password);

    const auto required = m_required.constFind(ssid);
    // For a network with no required password, whatever is passed is recorded but otherwise
    // ignored.
    if (required != m_required.constEnd() && (!password || *password != *required)) {
        throw WiFiError::associationFailed(WiFiError::wrongPasswordCode, wrongPasswordText);
    }
    const auto failures = m_failures.find(ssid);
    if (failures != m_failures.end() && *failures > 0) {
        // The count is lowered in place, 2 to 1 to 0, and an entry at 0 no longer blocks. The
        // largest value is left alone, which makes that failure permanent.
        if (*failures != std::numeric_limits<qint64>::max()) --*failures;
        throw WiFiError::joinFailed(ssid);
    }
    const bool inRange = std::any_of(m_networks.cbegin(), m_networks.cend(),
                                     [&](const WiFiNetwork& n) { return n.ssid == ssid; });
    if (!inRange) throw WiFiError::networkNotFound(ssid);

    // Reached only when every check passed, so a failed join leaves the computer on the network it
    // was on.
    m_current = ssid;
    m_joins.append(ssid);
    co_return;
}

QCoro::Task<> MockWiFiScanner::disconnect() {
    std::lock_guard guard(m_lock);
    // Copied, not moved, so each later disconnect returns to the same network. That return is not
    // logged as a join: joining "Paddock" and disconnecting leaves "Paddock", "-" in the history.
    m_current = m_rejoinTo;
    m_joins.append(QStringLiteral("-"));
    co_return;
}

}  // namespace zavora
