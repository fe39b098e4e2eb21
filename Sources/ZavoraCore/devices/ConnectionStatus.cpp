// Titles of the device card's link status.
#include "devices/ConnectionStatus.h"

namespace zavora {

// Supplies the text for each status and parses it back; fromRaw compares against these strings, so
// a title reworded here makes values stored with the old one read as absent.
QString ConnectionStatus::rawValue() const {
    switch (m_case) {
        case connected:
            return QStringLiteral("Conectado");
        case offline:
            return QStringLiteral("Offline");
        case downloading:
            return QStringLiteral("Baixando");
        case needsRestart:
            return QStringLiteral("Reiniciar dash");
    }
    return {};
}

std::optional<ConnectionStatus> ConnectionStatus::fromRaw(const QString& text) {
    // A new case must join this list too, or its title will not parse.
    for (Case c : {connected, offline, downloading, needsRestart}) {
        if (ConnectionStatus(c).rawValue() == text) return ConnectionStatus(c);
    }
    return std::nullopt;
}

}  // namespace zavora
