// The route to the backend, with POSIX calls: getaddrinfo for addresses and the names the
// computer knows by itself (AI_NUMERICHOST first, then the hosts file), and a connected UDP
// socket for the route.
#include "platform/BackendRoute.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace zavora::BackendRoute {

namespace {

// The addresses of `host` that need no question on the network: an address, or a name of the
// hosts file (glibc's "localhost" included).
QList<QHostAddress> localAddresses(const QString& host) {
    QList<QHostAddress> out;
    const QHostAddress literal(host);
    if (!literal.isNull()) return {literal};
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly)) return out;
    static const QRegularExpression blank(QStringLiteral("\\s+"));
    for (const QByteArray& raw : hosts.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).section(u'#', 0, 0).trimmed();
        const QStringList words = line.split(blank, Qt::SkipEmptyParts);
        if (words.size() < 2) continue;
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (words[i].compare(host, Qt::CaseInsensitive) != 0) continue;
            const QHostAddress a(words[0]);
            if (!a.isNull()) out << a;
        }
    }
    return out;
}

// Whether connecting a datagram socket to `address` finds a route (nothing is sent).
bool routeTo(const QHostAddress& address) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    QString text = address.toString();
    if (getaddrinfo(text.toLatin1().constData(), "443", &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int s = ::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) continue;
        ok = ::connect(s, a->ai_addr, a->ai_addrlen) == 0;
        ::close(s);
    }
    freeaddrinfo(found);
    return ok;
}

bool someInterfaceIsUp() {
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto f = i.flags();
        if (!f.testFlag(QNetworkInterface::IsUp) || !f.testFlag(QNetworkInterface::IsRunning) ||
            f.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (!i.addressEntries().isEmpty()) return true;
    }
    return false;
}

}  // namespace

std::optional<bool> usable(QNetworkInformation::Reachability monitor,
                           const std::function<bool()>& routeToBackend) {
    switch (monitor) {
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            return true;
        case QNetworkInformation::Reachability::Disconnected:
            return routeToBackend && routeToBackend();
        default:
            return std::nullopt;
    }
}

bool exists(const QString& host) {
    if (host.isEmpty()) return false;
    const QList<QHostAddress> addresses = localAddresses(host);
    if (addresses.isEmpty()) return someInterfaceIsUp();
    for (const QHostAddress& a : addresses)
        if (routeTo(a)) return true;
    return false;
}

}  // namespace zavora::BackendRoute
