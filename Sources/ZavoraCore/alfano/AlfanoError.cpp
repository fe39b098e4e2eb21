// The texts of the Alfano link's failures. On Linux there is no per-program Bluetooth
// permission to point at: a computer without an adapter and one whose Bluetooth service is not
// running each get a text that says which is missing.
#include "alfano/AlfanoError.h"

#include "bridge/Nucleo.h"
#include "session/XRKError.h"

namespace zavora {

// `m_kind` is declared before `m_what` and so is set first; `errorDescription` reads it while
// `m_what` is being built. Storing the UTF-8 text gives `what` a pointer that stays valid as long
// as the error itself.
AlfanoError::AlfanoError(Kind kind) : m_kind(kind), m_what(errorDescription().toUtf8()) {}

QString AlfanoError::errorDescription() const {
    switch (m_kind) {
        case Kind::shortReply:
            return QStringLiteral("O Alfano respondeu incompleto.");
        case Kind::badChecksum:
            return QStringLiteral("Dados do Alfano corrompidos na transmissão.");
        case Kind::timeout:
            return QStringLiteral(
                "O Alfano parou de responder. Aperte o botão do Bluetooth e tente de novo.");
        case Kind::notConnected:
            return QStringLiteral("Alfano desconectado. Aperte o botão do Bluetooth no Alfano.");
        case Kind::bluetoothOff:
            return QStringLiteral("O Bluetooth do computador está desligado.");
        case Kind::bluetoothDenied:
            return QStringLiteral(
                "O Velmora não tem permissão de Bluetooth (Configurações do sistema > Bluetooth).");
        case Kind::noAdapter:
            return QStringLiteral(
                "Nenhum adaptador Bluetooth encontrado. Conecte um adaptador com Bluetooth LE.");
        case Kind::bluetoothServiceMissing:
            return QStringLiteral(
                "O serviço de Bluetooth do computador (bluetoothd) não está rodando.");
        case Kind::invalidFile:
            return QStringLiteral("Arquivo do Alfano inválido.");
        case Kind::unknownSession:
            return QStringLiteral("Sessão não encontrada no Alfano. Atualize a lista.");
        case Kind::pinRejected:
            return QStringLiteral("PIN do Alfano não informado ou incorreto.");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks a text.
    return {};
}

// Adapter and permission problems, such as `bluetoothOff`, give false: they concern the computer,
// not the logger.
bool AlfanoError::deviceIsGone() const {
    return m_kind == Kind::timeout || m_kind == Kind::notConnected;
}

void AlfanoError::rethrowTranslated() {
    try {
        // A bare throw raises the current exception again so that the handler below can sort it by
        // type. Exceptions other than `Nucleo::Failure` pass straight through. With no exception
        // being handled, this would end the program through `std::terminate`.
        throw;
    } catch (const Nucleo::Failure& f) {
        // The domain is tested before the code because codes repeat between domains: code 1 means
        // `shortReply` here, but in the XRK domain it goes to `XRKError::fromCode`.
        if (f.domain == kDomain) {
            if (f.code == 1) throw AlfanoError(Kind::shortReply);
            if (f.code == 2) throw AlfanoError(Kind::badChecksum);
            throw AlfanoError(Kind::invalidFile);
        }
        if (f.domain == XRKError::kDomain) throw XRKError::fromCode(f.code);
        // Failures of other domains go on as the same exception object.
        throw;
    }
}

}  // namespace zavora
