// Reading VELMORA_DASH.
#include "dash/DevDash.h"

#include "support/ZVLogger.h"

namespace zavora::DevDash {

namespace {

std::optional<quint16> port(const QString& text) {
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    // toUInt accepts "+2000", so the sign is refused separately. The upper bound keeps the cast
    // below from cutting off bits.
    if (!ok || v == 0 || v > 65535 || text.startsWith(u'+')) return std::nullopt;
    return static_cast<quint16>(v);
}

}  // namespace

std::optional<Target> parse(const QString& text) {
    // Splits from the right because the host may hold colons itself: "[::1]:2000:36002" gives UDP
    // 36002, TCP 2000 and, once the brackets are removed, host "::1".
    const qsizetype udpColon = text.lastIndexOf(u':');
    // Besides a missing colon, this refuses one at index 0. The next search would otherwise start
    // at -1, which Qt takes as the last character, and find the same colon again.
    if (udpColon <= 0) return std::nullopt;
    const qsizetype tcpColon = text.lastIndexOf(u':', udpColon - 1);
    if (tcpColon <= 0) return std::nullopt;
    QString host = text.left(tcpColon).trimmed();
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    const auto tcp = port(text.mid(tcpColon + 1, udpColon - tcpColon - 1));
    const auto udp = port(text.mid(udpColon + 1));
    if (host.isEmpty() || !tcp || !udp) return std::nullopt;
    return Target{host, *tcp, *udp};
}

std::optional<Target> fromEnvironment(bool development) {
    if (!development) return std::nullopt;
    const QString value = qEnvironmentVariable(environmentVariable);
    if (value.isEmpty()) return std::nullopt;
    auto target = parse(value);
    // Static, so the outcome is logged on the first call that finds a value, while the variable is
    // read and parsed again on every call.
    static bool logged = false;
    if (!logged) {
        logged = true;
        if (target) {
            Log::net().info(QStringLiteral("VELMORA_DASH: dash de desenvolvimento em ") + value);
        } else {
            Log::net().error(QStringLiteral("VELMORA_DASH ignorado (esperado HOST:TCP:UDP): ") +
                             value);
        }
    }
    return target;
}

AiMClientConfig clientConfig(const Target& target) {
    return AiMClientConfig(target.host, target.tcpPort, target.udpPort, 3, 10, 30, 300, {2, 4},
                           std::nullopt, {});
}

}  // namespace zavora::DevDash
