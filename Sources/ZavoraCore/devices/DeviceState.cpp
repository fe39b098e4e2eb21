// Titles of the device card's summary state.
#include "devices/DeviceState.h"

namespace zavora {

// These texts are also what fromRaw matches against, so each state needs its own distinct title.
QString DeviceState::rawValue() const {
    switch (m_case) {
        case searching:
            return QStringLiteral("Procurando…");
        case connecting:
            return QStringLiteral("Conectando…");
        case connected:
            return QStringLiteral("Conectado");
        case downloading:
            return QStringLiteral("Baixando");
        case done:
            return QStringLiteral("Concluído");
        case offline:
            return QStringLiteral("Offline");
    }
    return {};
}

std::array<DeviceState, 6> DeviceState::allCases() {
    return {searching, connecting, connected, downloading, done, offline};
}

// Compares with the title of each state listed by allCases, so a state missing there would never
// be found. The match is exact: "Conectado" gives connected, "conectado" gives no value.
std::optional<DeviceState> DeviceState::fromRaw(const QString& text) {
    for (DeviceState s : allCases()) {
        if (s.rawValue() == text) return s;
    }
    return std::nullopt;
}

}  // namespace zavora
