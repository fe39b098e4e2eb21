// One Wi-Fi network as a scan reports it: its name, its signal in dBm and whether it asks for a
// password. The element of every scan, of the downloads store's list of nearby networks and of
// the dash-network rules. A plain value: two networks are equal when name, signal and security
// state are all equal, and an unreported security state is a state of its own (distinct from
// both open and protected), also for hashing.
//
// The name is text decoded from the network's bytes (UTF-8, invalid sequences replaced); it is
// for display and for matching names, never a length or an index into anything.
#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <optional>

namespace zavora {

struct WiFiNetwork {
    QString ssid;
    // Received signal strength in dBm; larger (less negative) is stronger.
    qint64 rssi = 0;
    // True: asks for a password; false: open; absent: the scan did not say.
    std::optional<bool> secured;

    WiFiNetwork() = default;
    WiFiNetwork(QString ssid, qint64 rssi, std::optional<bool> secured = std::nullopt)
        : ssid(std::move(ssid)), rssi(rssi), secured(secured) {}

    // A network whose openness is known.
    static WiFiNetwork withOpen(QString ssid, qint64 rssi, bool isOpen) {
        return WiFiNetwork(std::move(ssid), rssi, !isOpen);
    }

    // True unless the network is known to ask for a password.
    bool isOpen() const { return secured != true; }

    // `secured` from whether the network accepts no security: absent stays absent.
    static std::optional<bool> securedFrom(std::optional<bool> supportsNone) {
        if (!supportsNone) return std::nullopt;
        return !*supportsNone;
    }

    bool operator==(const WiFiNetwork&) const = default;
};

size_t qHash(const WiFiNetwork& network, size_t seed = 0) noexcept;

}  // namespace zavora

Q_DECLARE_METATYPE(zavora::WiFiNetwork)
