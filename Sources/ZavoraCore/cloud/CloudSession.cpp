// Reading sessions through the core (operation 142) and the expiry rule.
#include "cloud/CloudSession.h"

#include <algorithm>

#include "bridge/Nucleo.h"

namespace zavora {

bool CloudSession::expiring(qint64 nowMs) const {
    // expiresAt * 1000 - nowMs < 60000, in a width where neither step overflows.
    const __int128 left = static_cast<__int128>(expiresAt) * 1000 - nowMs;
    return left < 60000;
}

QDateTime CloudSession::expiryDate() const {
    // Far-off values (the core saturates huge ones) are clamped to what QDateTime holds.
    constexpr qint64 kLimit = 253402300799;  // 9999-12-31 23:59:59 UTC
    return QDateTime::fromSecsSinceEpoch(std::clamp<qint64>(expiresAt, -kLimit, kLimit), Qt::UTC);
}

std::optional<CloudSession> CloudSession::fromText(const QString& text, qint64 nowMs) {
    try {
        return Nucleo::call(
            Nucleo::Op::contaSessao,
            [&](WireWriter& w) {
                w.str(text);
                w.i64(nowMs);
            },
            [](WireReader& r) { return read(r); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

CloudSession CloudSession::read(WireReader& r) {
    CloudSession s;
    s.text = r.str();
    s.userID = r.str();
    s.email = r.optStr();
    s.expiresAt = r.i64();
    r.boolean();  // the core's expiring flag at the time of reading: asked again when needed
    return s;
}

}  // namespace zavora
