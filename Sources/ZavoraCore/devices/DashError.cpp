// Texts of the link failures, one per case, exactly as the user reads them.
#include "devices/DashError.h"

namespace zavora {

// Builds link failures through named factories that share one constructor, and derives from a
// failure's kind both the user's text and whether a retry makes sense. Each factory fills only
// what its text needs, the detail or the seconds, and leaves the rest empty or zero. The
// constructor renders the text once into m_what as UTF-8, while errorDescription builds it anew on
// each call.
DashError::DashError(Kind kind, QString detail, qint64 seconds)
    : m_kind(kind), m_detail(std::move(detail)), m_seconds(seconds) {
    // Runs in the body because errorDescription reads m_kind, m_detail and m_seconds, which must
    // be set first. Changing one of them later would not update m_what.
    m_what = errorDescription().toUtf8();
}

DashError DashError::connectionFailed(const QString& d) { return {Kind::connectionFailed, d, 0}; }
DashError DashError::protocolError(const QString& d) { return {Kind::protocolError, d, 0}; }
DashError DashError::fileNotFound(const QString& d) { return {Kind::fileNotFound, d, 0}; }
DashError DashError::invalidFileName(const QString& n) { return {Kind::invalidFileName, n, 0}; }
DashError DashError::decompressionFailed(const QString& m) {
    return {Kind::decompressionFailed, m, 0};
}
DashError DashError::notSupported(const QString& d) { return {Kind::notSupported, d, 0}; }
// The one factory that passes seconds: downloadStalled(30) gives a text containing "(30 s sem
// dados)".
DashError DashError::downloadStalled(qint64 s) { return {Kind::downloadStalled, {}, s}; }
DashError DashError::timeout() { return {Kind::timeout, {}, 0}; }
DashError DashError::connectionClosed() { return {Kind::connectionClosed, {}, 0}; }
DashError DashError::handshakeFailed() { return {Kind::handshakeFailed, {}, 0}; }
DashError DashError::badChecksum() { return {Kind::badChecksum, {}, 0}; }
DashError DashError::recording() { return {Kind::recording, {}, 0}; }
DashError DashError::recordingStateUnknown() { return {Kind::recordingStateUnknown, {}, 0}; }
DashError DashError::localNetworkDenied() { return {Kind::localNetworkDenied, {}, 0}; }
DashError DashError::downloadTooLong() { return {Kind::downloadTooLong, {}, 0}; }
DashError DashError::listingTimeout() { return {Kind::listingTimeout, {}, 0}; }
DashError DashError::notFound() { return {Kind::notFound, {}, 0}; }

QString DashError::errorDescription() const {
    // With no default here, a compiler that warns about unhandled enum values can point out a kind
    // added without a text.
    switch (m_kind) {
        case Kind::connectionFailed:
            // The detail is appended as given, so an empty one leaves the text ending in a colon
            // and a space.
            return QStringLiteral("Falha de conexão: ") + m_detail;
        case Kind::protocolError:
            return QStringLiteral("Erro de protocolo: ") + m_detail;
        case Kind::fileNotFound:
            return QStringLiteral("Arquivo não encontrado: ") + m_detail;
        case Kind::invalidFileName:
            return QStringLiteral("Nome de arquivo inválido: ") + m_detail;
        case Kind::decompressionFailed:
            return QStringLiteral("Falha ao descomprimir: ") + m_detail;
        case Kind::notSupported:
            return QStringLiteral("Não suportado: ") + m_detail;
        case Kind::downloadStalled:
            return QStringLiteral("O MyChron parou de responder durante o download (") +
                   QString::number(m_seconds) + QStringLiteral(" s sem dados). Tente de novo.");
        case Kind::timeout:
            return QStringLiteral("Tempo esgotado esperando o dash.");
        case Kind::connectionClosed:
            return QStringLiteral("Conexão encerrada pelo dash.");
        case Kind::handshakeFailed:
            return QStringLiteral(
                "O dash não respondeu ao handshake (talvez precise ser religado).");
        case Kind::badChecksum:
            return QStringLiteral("Checksum inválido.");
        case Kind::recording:
            return QStringLiteral("O dash está gravando; download adiado.");
        case Kind::recordingStateUnknown:
            return QStringLiteral("Não foi possível confirmar que o dash está parado.");
        case Kind::localNetworkDenied:
            // Linux has no per-app local-network permission; what blocks the dash is a firewall.
            return QStringLiteral(
                "Permita o acesso à rede local para o Velmora nas configurações "
                "de firewall do sistema.");
        case Kind::downloadTooLong:
            return QStringLiteral("O download demorou demais. Tente de novo.");
        case Kind::listingTimeout:
            return QStringLiteral(
                "O MyChron não respondeu ao listar as sessões. Confira o Wi-Fi e tente de novo.");
        case Kind::notFound:
            return QStringLiteral(
                "Nenhum MyChron encontrado na rede. Ligue o painel e confira o Wi-Fi.");
    }
    // Reached only when m_kind matches no case above; the text is then empty.
    return {};
}

// Decides by kind alone; the detail and the seconds play no part.
bool DashError::isRetryable() const {
    switch (m_kind) {
        case Kind::connectionFailed:
        case Kind::protocolError:
        case Kind::timeout:
        case Kind::connectionClosed:
        case Kind::handshakeFailed:
        case Kind::badChecksum:
            return true;
        // Stalled, overlong and listing-timeout failures land here although their texts invite the
        // user to try again, so timeout is retryable and listingTimeout is not. A new kind also
        // counts as not retryable until it is listed above.
        default:
            return false;
    }
}

}  // namespace zavora
