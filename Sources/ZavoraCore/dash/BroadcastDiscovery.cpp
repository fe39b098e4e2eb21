// Broadcast discovery: the pure decisions, the log lines, and the BSD-socket exchange.
#include "dash/BroadcastDiscovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoroFuture>
#include <QSet>
#include <QtConcurrent>
#include <cerrno>

#include "dash/AiMProtocol.h"
#include "support/Clock.h"
#include "support/WireLog.h"
#include "support/ZVLogger.h"

namespace zavora {

QString DiscoveredDash::cacheKey() const {
    // The host is part of the key even when a serial is known, so one dash seen at two addresses
    // has two keys.
    if (reply.serial != 0) return QString::number(reply.serial) + u'|' + host;
    return host + u'|' + reply.name;
}

namespace BroadcastDiscovery {

QStringList ignoredInterfacePrefixes() {
    return {QStringLiteral("docker"),   QStringLiteral("br-"),     QStringLiteral("virbr"),
            QStringLiteral("veth"),     QStringLiteral("vboxnet"), QStringLiteral("vmnet"),
            QStringLiteral("tun"),      QStringLiteral("tap"),     QStringLiteral("wg"),
            QStringLiteral("tailscale")};
}

QStringList unicastTargets() { return {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}; }

std::optional<quint32> parse(const QString& text) {
    const QStringList pieces = text.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() != 4) return std::nullopt;
    quint32 out = 0;
    for (const QString& p : pieces) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 10);
        // toUInt accepts a leading "+", so the sign is refused separately. A piece above 255 would
        // spill into its neighbour's bits in the shift below.
        if (!ok || v > 255 || p.startsWith(u'+')) return std::nullopt;
        out = (out << 8) | v;
    }
    return out;
}

QString ntoa(quint32 v) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v >> 24)
        .arg((v >> 16) & 0xFF)
        .arg((v >> 8) & 0xFF)
        .arg(v & 0xFF);
}

std::optional<QString> broadcastAddress(const QString& ip, const QString& netmask) {
    const auto a = parse(ip);
    const auto m = parse(netmask);
    if (!a || !m) return std::nullopt;
    return ntoa(*a | ~*m);
}

QList<NetworkInterfaceRecord> usableInterfaces(const QList<NetworkInterfaceRecord>& interfaces) {
    const QStringList ignored = ignoredInterfacePrefixes();
    QList<NetworkInterfaceRecord> out;
    for (const auto& i : interfaces) {
        // Matches prefixes, not whole names. The hyphen in "br-" matters: a bridge called "br0"
        // stays usable.
        const bool skip = std::any_of(ignored.begin(), ignored.end(),
                                      [&](const QString& p) { return i.name.startsWith(p); });
        if (!skip) out << i;
    }
    return out;
}

QStringList targets(const QList<NetworkInterfaceRecord>& interfaces) {
    // The limited broadcast and the unicast targets do not depend on the interfaces, so an empty
    // list still gives something to probe. Two interfaces on one subnet yield the same directed
    // broadcast; removeDuplicates keeps its first place, and it is probed once.
    QStringList all{QStringLiteral("255.255.255.255")};
    for (const auto& i : interfaces) {
        if (auto b = broadcastAddress(i.address, i.netmask)) all << *b;
    }
    all << unicastTargets();
    all.removeDuplicates();
    return all;
}

QList<NetworkInterfaceRecord> ipv4Interfaces() {
    QList<NetworkInterfaceRecord> out;
    ifaddrs* list = nullptr;
    // A failure gives an empty list, the same result as having no suitable interface. After a
    // success, the list must reach freeifaddrs, so the loop skips entries with `continue` and
    // never returns early.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* e = list; e; e = e->ifa_next) {
        const unsigned flags = e->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK)) continue;
        // An entry may have no address at all, so the null test comes before the family is read.
        // The casts to sockaddr_in below are valid only once the family is known to be AF_INET.
        if (!e->ifa_addr || e->ifa_addr->sa_family != AF_INET || !e->ifa_netmask) continue;
        const auto* a = reinterpret_cast<const sockaddr_in*>(e->ifa_addr);
        const auto* m = reinterpret_cast<const sockaddr_in*>(e->ifa_netmask);
        const QString address = ntoa(ntohl(a->sin_addr.s_addr));
        if (address.startsWith(QLatin1String("169.254."))) continue;
        out.append({QString::fromLocal8Bit(e->ifa_name), address, ntoa(ntohl(m->sin_addr.s_addr))});
    }
    freeifaddrs(list);
    return out;
}

QList<RawReply> dropEchoes(const QList<RawReply>& replies, const QStringList& localIPs) {
    const QByteArray probe = AiMProtocol::discoveryProbe();
    QList<RawReply> out;
    for (const RawReply& r : replies) {
        // Two tests because either can miss an echo: the sender may be a local address absent from
        // `localIPs`, and a datagram from a listed address may hold something other than the
        // probe.
        if (localIPs.contains(r.from) || r.bytes == probe) continue;
        out << r;
    }
    return out;
}

QList<DiscoveredDash> collect(const QList<RawReply>& replies) {
    QList<DiscoveredDash> out;
    for (const RawReply& r : replies) {
        // The exact length is checked before parsing, so unrelated traffic on the port is dropped
        // here.
        if (r.bytes.size() != AiMProtocol::discoveryReplyLength) continue;
        const std::optional<DiscoveryReply> reply = DiscoveryReply::parse(r.bytes);
        if (!reply) continue;
        // The first reply wins, so the order of arrival decides which host is kept for a dash that
        // answers from two addresses. Serial 0 identifies nothing: two replies with serial 0 from
        // different hosts remain two dashes.
        const bool seen = std::any_of(out.begin(), out.end(), [&](const DiscoveredDash& d) {
            return d.host == r.from || (reply->serial != 0 && d.reply.serial == reply->serial);
        });
        if (!seen) out.append({r.from, *reply});
    }
    return out;
}

std::pair<QString, bool> selectHost(const QList<DiscoveredDash>& dashes, const QString& fallback) {
    // The flag tells the caller whether the host came from a reply (true) or is just the fallback
    // handed back (false).
    if (dashes.isEmpty()) return {fallback, false};
    return {dashes.first().host, true};
}

// The list and the function are taken by value so that the coroutine owns them while it is
// suspended in the exchange; references could dangle by the time it resumes.
QCoro::Task<QList<DiscoveredDash>> discover(double window, QList<NetworkInterfaceRecord> interfaces,
                                            Exchange exchange) {
    QStringList described;
    for (const auto& i : interfaces) described << i.name + u' ' + i.address + u'/' + i.netmask;
    // Only the targets use the filtered interfaces. The full list is still needed below, so that
    // an echo sent from the address of a skipped interface, such as a Docker bridge, is recognised
    // as local.
    const QStringList probed = targets(usableInterfaces(interfaces));
    Log::net().info(QStringLiteral("descoberta: interfaces [%1] alvos %2")
                        .arg(described.join(QStringLiteral(", ")), probed.join(u' ')));

    const QList<RawReply> raw =
        co_await exchange(probed, AiMProtocol::udpPort, AiMProtocol::discoveryProbe(), window);

    QStringList local;
    for (const auto& i : interfaces) local << i.address;
    // ipv4Interfaces leaves loopback out, so its address is added by hand.
    local << QStringLiteral("127.0.0.1");
    const QList<RawReply> replies = dropEchoes(raw, local);
    if (replies.size() < raw.size()) {
        Log::net().info(QStringLiteral("descoberta: %1 eco(s) local(is) ignorado(s)")
                            .arg(raw.size() - replies.size()));
    }
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const RawReply& r = replies[i];
        // Parsed here for the log line only. Replies that collect will reject are logged too, with
        // "?" for the name when they do not parse.
        const auto parsed = DiscoveryReply::parse(r.bytes);
        QString line = QStringLiteral("descoberta: resposta de %1 %2 B nome=%3")
                           .arg(r.from)
                           .arg(r.bytes.size())
                           .arg(parsed ? parsed->name : QStringLiteral("?"));
        // Only the first three replies are dumped in hex, which bounds the log on a busy network.
        if (i < 3) line += u' ' + WireLog::hex(r.bytes);
        Log::net().info(line);
    }
    QList<DiscoveredDash> dashes = collect(replies);
    QStringList found;
    for (const auto& d : dashes) found << d.reply.name + u'@' + d.host;
    Log::net().info(QStringLiteral("descoberta: %1 dash(es): %2")
                        .arg(dashes.size())
                        .arg(found.join(QStringLiteral(", "))));
    co_return dashes;
}

}  // namespace BroadcastDiscovery

namespace BSDUDPExchange {

namespace {

// Binds to all local addresses, so replies can arrive through whichever interface leads to the
// dash. Port 0 lets the system choose a free port.
bool bindTo(int fd, quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

}  // namespace

QList<RawReply> exchange(const QStringList& targets, quint16 port, const QByteArray& probe,
                         double window, Clock& clock) {
    QList<RawReply> out;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        Log::net().error(QStringLiteral("descoberta: socket falhou errno %1").arg(errno));
        return out;
    }
    // Without SO_BROADCAST the system refuses sends to the broadcast targets.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Receives give up after 100 ms so that the collecting loop can look at the clock again.
    // Without this limit, recvfrom would block for good on a silent network and the window would
    // never end.
    timeval tv{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (bindTo(fd, port)) {
        Log::net().info(QStringLiteral("descoberta: bind UDP na porta %1").arg(port));
    } else {
        // Saved at once, because the second bind may overwrite errno before it is logged.
        const int err = errno;
        bindTo(fd, 0);
        Log::net().info(QStringLiteral("descoberta: porta %1 ocupada (errno %2), usando porta "
                                       "efêmera")
                            .arg(port)
                            .arg(err));
    }
    for (const QString& target : targets) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(BroadcastDiscovery::parse(target).value_or(0));
        const ssize_t n = ::sendto(fd, probe.constData(), static_cast<size_t>(probe.size()), 0,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // A failed send is logged and the loop goes on: a target without a route, common for the
        // access-point addresses on another network, must not stop the remaining probes.
        if (n < 0) {
            Log::net().info(
                QStringLiteral("descoberta: envio para %1 falhou errno %2").arg(target).arg(errno));
        }
    }
    // The window starts after the last send, so time spent sending does not shorten the wait for
    // replies.
    const Clock::TimePoint deadline = clock.now() + Clock::fromSeconds(window);
    char buffer[2048] = {};
    // Runs to the deadline even after a reply, since several dashes may answer. A receive timeout
    // returns -1 and an empty datagram 0; both are passed over.
    while (clock.now() < deadline) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0) {
            out.append({BroadcastDiscovery::ntoa(ntohl(from.sin_addr.s_addr)),
                        QByteArray(buffer, static_cast<qsizetype>(n))});
        }
    }
    ::close(fd);
    return out;
}

BroadcastDiscovery::Exchange runner(Clock& clock) {
    // Only a pointer is kept, so the clock must outlive the returned function and every exchange
    // started from it.
    Clock* c = &clock;
    return [c](QStringList targets, quint16 port, QByteArray probe,
               double window) -> QCoro::Task<QList<RawReply>> {
        // The inner lambda is the coroutine and captures nothing; all it needs arrives as
        // parameters, which are copied into its frame. A coroutine lambda with captures would read
        // them from the closure object, which may be gone when it resumes.
        return [](Clock* c, QStringList targets, quint16 port, QByteArray probe,
                  double window) -> QCoro::Task<QList<RawReply>> {
            // The blocking exchange runs on a thread-pool thread, with its arguments captured by
            // value, so the calling thread's event loop keeps running through the window.
            QFuture<QList<RawReply>> work = QtConcurrent::run([c, targets, port, probe, window] {
                return exchange(targets, port, probe, window, *c);
            });
            QList<RawReply> replies = co_await work;
            co_return replies;
        }(c, std::move(targets), port, std::move(probe), window);
    };
}

}  // namespace BSDUDPExchange

}  // namespace zavora
