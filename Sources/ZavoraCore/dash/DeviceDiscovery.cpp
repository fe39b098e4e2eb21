// The unicast probe over QUdpSocket. The socket, the reply, a socket error and the deadline race
// through one ResumeOnce; whatever ends the wait, the socket is closed with the call.
#include "dash/DeviceDiscovery.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QUdpSocket>

#include "dash/AiMProtocol.h"
#include "dash/ResumeOnce.h"
#include "devices/DashError.h"
#include "support/Clock.h"

namespace zavora {

DeviceDiscovery::DeviceDiscovery(quint16 port, double timeout, qint64 maxConcurrent, Clock& clock)
    : port(port), timeout(timeout), maxConcurrent(maxConcurrent), m_clock(clock) {}

QCoro::Task<std::optional<QByteArray>> DeviceDiscovery::probeRaw(QString host, quint16 port,
                                                                 double timeout, Clock& clock) {
    // Port 0 is no valid destination, so the probe ends before a socket is made.
    if (port == 0) co_return std::nullopt;

    QUdpSocket socket;
    auto once = ResumeOnce<QByteArray>::make();
    // The probe is written from the connected signal because a host name may still need its
    // lookup; before that, the socket has no peer to write to. The handlers are all attached
    // before connectToHost, so no early signal is missed.
    QObject::connect(&socket, &QUdpSocket::connected, &socket, [&socket, once] {
        const QByteArray probe = AiMProtocol::discoveryProbe();
        if (socket.write(probe) != probe.size()) {
            once->fail(DashError::connectionFailed(socket.errorString()));
        }
    });
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket, once] {
        // Reads until nothing is pending: QUdpSocket does not emit readyRead again while a
        // datagram is left unread. An empty datagram counts as a failure, not as a reply.
        while (socket.hasPendingDatagrams()) {
            const QByteArray data = socket.receiveDatagram(2048).data();
            if (data.isEmpty()) {
                once->fail(DashError::connectionClosed());
            } else {
                once->resume(data);
            }
        }
    });
    QObject::connect(&socket, &QUdpSocket::errorOccurred, &socket,
                     [&socket, once](QAbstractSocket::SocketError) {
                         once->fail(DashError::connectionFailed(socket.errorString()));
                     });
    auto deadline =
        clock.schedule(Clock::fromSeconds(timeout), [once] { once->fail(DashError::timeout()); });
    // A name is looked up by the socket itself, within the same deadline.
    socket.connectToHost(host, port);
    std::optional<QByteArray> out;
    try {
        // A timeout, a socket error and an empty datagram all arrive here as exceptions and become
        // none, so callers cannot tell a silent host from an unreachable one.
        out = co_await once->wait();
    } catch (...) {
    }
    // The handlers are detached before the abort, so that closing the socket cannot call back into
    // them.
    socket.disconnect();
    socket.abort();
    co_return out;
}

QCoro::Task<std::optional<DiscoveryReply>> DeviceDiscovery::probe(QString host) const {
    const std::optional<QByteArray> bytes = co_await probeRaw(host, port, timeout, m_clock);
    if (!bytes) co_return std::nullopt;
    // Bytes that do not parse give none, just as silence does. The length is not compared with
    // discoveryReplyLength here, unlike in BroadcastDiscovery::collect.
    co_return DiscoveryReply::parse(*bytes);
}

QCoro::Task<QMap<QString, DiscoveryReply>> DeviceDiscovery::sweep(QStringList hosts) const {
    QMap<QString, DiscoveryReply> out;
    // At least 1, since a width of 0 would keep `start` from advancing and the loop would never
    // end.
    const qsizetype width = std::max<qint64>(maxConcurrent, 1);
    // Works in batches: with 254 hosts and a width of 32 there are eight, the last holding 30. A
    // batch lasts as long as its slowest probe, so one silent host holds up the next batch until
    // its timeout.
    for (qsizetype start = 0; start < hosts.size(); start += width) {
        const qsizetype end = std::min(hosts.size(), start + width);
        // Start every probe of the batch, then collect them all.
        std::vector<QCoro::Task<std::optional<DiscoveryReply>>> batch;
        // QCoro tasks begin running when they are created, so the probes of a batch overlap even
        // though the loop below awaits them one after another.
        for (qsizetype i = start; i < end; ++i) batch.push_back(probe(hosts[i]));
        for (qsizetype i = start; i < end; ++i) {
            const std::optional<DiscoveryReply> reply = co_await std::move(batch[i - start]);
            // Hosts without a readable reply are simply absent from the map. Its keys sort as
            // text, so a host ending in .10 comes before one ending in .2.
            if (reply) out.insert(hosts[i], *reply);
        }
    }
    co_return out;
}

QStringList DeviceDiscovery::addressInterfacePrefixes() {
    return {QStringLiteral("en"), QStringLiteral("eth"), QStringLiteral("wl")};
}

QList<LocalAddress> DeviceDiscovery::localIPv4Addresses() {
    QList<LocalAddress> out;
    const QStringList prefixes = addressInterfacePrefixes();
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const QString name = iface.name();
        // An allow list, the opposite of BroadcastDiscovery's ignored prefixes: "enp3s0", "eth0"
        // and "wlan0" are kept, and an interface with any other kind of name is left out.
        const bool kept = std::any_of(prefixes.begin(), prefixes.end(),
                                      [&](const QString& p) { return name.startsWith(p); });
        if (!kept) continue;
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            const QString text = e.ip().toString();
            if (text.startsWith(QLatin1String("127.")) ||
                text.startsWith(QLatin1String("169.254."))) {
                continue;
            }
            out.append({name, text});
        }
    }
    return out;
}

// Takes the first three pieces as the subnet whatever the real netmask is, which amounts to a /24.
// Those pieces are copied as text unchecked; only the last must read as a number.
QStringList DeviceDiscovery::hosts(const QString& inSubnetOf) {
    const QStringList pieces = inSubnetOf.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() != 4) return {};
    bool ok = false;
    const qlonglong own = pieces[3].toLongLong(&ok, 10);
    if (!ok) return {};
    const QString prefix = pieces.mid(0, 3).join(u'.');
    QStringList out;
    // Leaves out 0 and 255, the network and broadcast addresses of a /24. An own address ending in
    // .20 gives 253 hosts, in ascending order.
    for (int n = 1; n <= 254; ++n) {
        if (n == own) continue;
        out << prefix + u'.' + QString::number(n);
    }
    return out;
}

}  // namespace zavora
