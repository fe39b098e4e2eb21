/*
 * Maps the core's failure codes to error cases and gives each case its Portuguese text.
 */
#include "session/XRKError.h"

namespace zavora {

// m_kind must stay declared before m_what: members initialise in declaration order, and
// errorDescription() reads m_kind.
XRKError::XRKError(Kind kind) : m_kind(kind), m_what(errorDescription().toUtf8()) {}

XRKError XRKError::fromCode(std::uint32_t code) {
    switch (code) {
        case 1:
            return XRKError(Kind::notXRK);
        case 3:
            return XRKError(Kind::noLaps);
        case 4:
            return XRKError(Kind::noGPS);
        // Code 2 has no label of its own and lands here together with 0 and unknown codes.
        default:
            return XRKError(Kind::damaged);
    }
}

QString XRKError::errorDescription() const {
    switch (m_kind) {
        case Kind::notXRK:
            return QStringLiteral("Este arquivo não é um .xrk do MyChron.");
        case Kind::damaged:
            return QStringLiteral("O arquivo .xrk está incompleto ou danificado.");
        case Kind::noLaps:
            return QStringLiteral("Nenhuma volta foi encontrada nesta sessão.");
        case Kind::noGPS:
            return QStringLiteral("Esta sessão não tem GPS suficiente para a análise.");
    }
    return {};
}

}  // namespace zavora
