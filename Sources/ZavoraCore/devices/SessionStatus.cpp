// Titles of a listed session's status.
#include "devices/SessionStatus.h"

namespace zavora {

QString SessionStatus::rawValue() const {
    return m_case == new_ ? QStringLiteral("Nova") : QStringLiteral("Baixada");
}

// The two literals repeat those of rawValue and must change together with them, or a stored status
// would no longer read back.
std::optional<SessionStatus> SessionStatus::fromRaw(const QString& text) {
    if (text == QStringLiteral("Nova")) return SessionStatus(new_);
    if (text == QStringLiteral("Baixada")) return SessionStatus(downloaded);
    return std::nullopt;
}

}  // namespace zavora
