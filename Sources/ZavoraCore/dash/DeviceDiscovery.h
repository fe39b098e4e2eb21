// Asking one known address whether a dash is there: the discovery probe ("aim-ka") to a single
// host over UDP, and the wait (on the injected clock) for one datagram back. `probeRaw` never
// fails: it gives the reply's bytes or nothing (no reply in time, an unusable address, a refused
// port, an empty datagram). The AiM client's network transport uses it as its UDP probe.
//
// Beside it, a unicast search of a subnet: `probe` (probe and parse), `sweep` (many hosts, at
// most `maxConcurrent` probes in flight, batch by batch), the computer's own Wi-Fi and Ethernet
// IPv4 addresses and the other hosts of a /24 network.
//
// Interface names: the addresses kept are those of Wi-Fi and Ethernet interfaces, which on Linux
// are named en…, eth… and wl… (the name alone decides, as on the system this was first written
// for; loopback and link-local addresses are always left out).
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "dash/DiscoveryReply.h"
#include "support/Clock.h"

namespace zavora {

struct LocalAddress {
    QString interface;
    QString address;
    bool operator==(const LocalAddress&) const = default;
};

class DeviceDiscovery {
public:
    DeviceDiscovery(quint16 port, double timeout, qint64 maxConcurrent,
                    Clock& clock = Clock::system());

    quint16 port;
    double timeout;
    qint64 maxConcurrent;

    static QCoro::Task<std::optional<QByteArray>> probeRaw(QString host, quint16 port,
                                                           double timeout,
                                                           Clock& clock = Clock::system());
    QCoro::Task<std::optional<DiscoveryReply>> probe(QString host) const;
    QCoro::Task<QMap<QString, DiscoveryReply>> sweep(QStringList hosts) const;

    // Interface prefixes whose addresses count as the computer's own Wi-Fi or Ethernet.
    static QStringList addressInterfacePrefixes();
    static QList<LocalAddress> localIPv4Addresses();
    // The other hosts of the /24 network of a dotted address (1 to 254 without its own).
    static QStringList hosts(const QString& inSubnetOf);

private:
    Clock& m_clock;
};

}  // namespace zavora
