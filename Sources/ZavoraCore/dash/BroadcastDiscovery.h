// Finding every dash reachable from this computer in one short exchange: the discovery probe is
// sent from one UDP socket to the limited broadcast, to the directed broadcast of each usable IPv4
// interface and to the two addresses a dash takes on its own access point; every datagram that
// comes back within the window is collected, the computer's own echoes are dropped, and the
// 236-byte replies become one DiscoveredDash per dash (the first reply wins for a host or a
// serial).
//
// The decisions are separate from the network: the interface list is an argument and the blocking
// socket exchange is a function value (`BSDUDPExchange::runner` is the real one), so tests drive
// discovery without sending anything.
//
// Interfaces that never lead to a dash are skipped by name prefix. The names are Linux's: Docker
// (docker…, br-…), libvirt (virbr…), container pairs (veth…), VirtualBox and VMware host networks
// (vboxnet…, vmnet…), tunnels and VPNs (tun…, tap…, wg…, tailscale…).
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "dash/DiscoveryReply.h"
#include "support/Clock.h"

namespace zavora {

struct NetworkInterfaceRecord {
    QString name;
    QString address;  // dotted decimal
    QString netmask;
    bool operator==(const NetworkInterfaceRecord&) const = default;
};

struct RawReply {
    QString from;  // the sender's IPv4 address
    QByteArray bytes;
    bool operator==(const RawReply&) const = default;
};

struct DiscoveredDash {
    QString host;  // where the reply came from (not the address inside it)
    DiscoveryReply reply;
    // "<serial>|<host>", or "<host>|<name>" for serial 0.
    QString cacheKey() const;
    bool operator==(const DiscoveredDash&) const = default;
};

namespace BroadcastDiscovery {

using Exchange = std::function<QCoro::Task<QList<RawReply>>(QStringList targets, quint16 port,
                                                            QByteArray probe, double window)>;

QStringList ignoredInterfacePrefixes();
QStringList unicastTargets();  // "10.0.0.1", "10.0.0.2"

QCoro::Task<QList<DiscoveredDash>> discover(double window, QList<NetworkInterfaceRecord> interfaces,
                                            Exchange exchange);

// Up, broadcast-capable, not loopback, with an IPv4 address and netmask, not link-local.
QList<NetworkInterfaceRecord> ipv4Interfaces();
QList<NetworkInterfaceRecord> usableInterfaces(const QList<NetworkInterfaceRecord>& interfaces);
QStringList targets(const QList<NetworkInterfaceRecord>& interfaces);
std::optional<QString> broadcastAddress(const QString& ip, const QString& netmask);
std::optional<quint32> parse(const QString& text);
QString ntoa(quint32 hostOrder);
QList<RawReply> dropEchoes(const QList<RawReply>& replies, const QStringList& localIPs);
QList<DiscoveredDash> collect(const QList<RawReply>& replies);
std::pair<QString, bool> selectHost(const QList<DiscoveredDash>& dashes, const QString& fallback);

}  // namespace BroadcastDiscovery

namespace BSDUDPExchange {
// The exchange on a worker thread, the caller suspended until it ends; the window runs on
// `clock`.
BroadcastDiscovery::Exchange runner(Clock& clock = Clock::system());
// Blocking: sends, then collects for the window (plus at most one 100 ms receive).
QList<RawReply> exchange(const QStringList& targets, quint16 port, const QByteArray& probe,
                         double window, Clock& clock);
}  // namespace BSDUDPExchange

}  // namespace zavora
