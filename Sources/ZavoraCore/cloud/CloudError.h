// The failure every cloud screen shows: a case and the Portuguese text for the user. The core's
// account module reports failures in domain 7 with a code from 1 to 10; codes 1 to 9 pick the
// case here, anything else (code 10, other domains, a reply that does not parse, any other error)
// is `badResponse`. The texts come from the core, except the few this side adds (invalid address,
// missing login, keychain problems, mirror and factor flow texts).
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace zavora {

class CloudError : public std::exception {
public:
    enum class Kind {
        offline,        // 1: no connection to the backend
        unauthorized,   // 2: no valid login for the operation
        badLogin,       // 3: wrong e-mail or password
        badCode,        // 4: wrong or expired code
        notConfirmed,   // 5: e-mail address not yet confirmed
        accountExists,  // 6: an account with this e-mail exists
        wait,           // 7: too many attempts
        refused,        // 8: the backend refused the operation
        server,         // 9: failure on the backend's side
        badResponse,    // anything else
    };

    CloudError(Kind kind, QString message);

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const CloudError& other) const {
        return m_kind == other.m_kind && m_message == other.m_message;
    }

    // Any failure as a cloud failure (see the file comment).
    static CloudError from(const std::exception& error);
    static CloudError from(std::exception_ptr error);
    // The case of a core failure code of domain 7.
    static Kind kindOfCode(quint32 code);

    static CloudError offline(QString m) { return {Kind::offline, std::move(m)}; }
    static CloudError unauthorized(QString m) { return {Kind::unauthorized, std::move(m)}; }
    static CloudError refused(QString m) { return {Kind::refused, std::move(m)}; }
    static CloudError badResponse(QString m) { return {Kind::badResponse, std::move(m)}; }
    // What a call throws when the object that made it went away while it waited.
    static CloudError gone() { return badResponse(QStringLiteral("cancelado")); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

// Texts this side adds.
namespace CloudText {
inline const QString signInFirst = QStringLiteral("Entre na sua conta primeiro.");
inline const QString chooseServer = QStringLiteral("Escolha o servidor da nuvem primeiro.");
inline const QString noLogin = QStringLiteral("a nuvem não devolveu o login");
inline const QString invalidAddress = QStringLiteral("endereço inválido");
inline const QString planEndInvalid =
    QStringLiteral("Data final do plano inválida: use DD/MM/AAAA, como 31/12/2026.");
inline const QString planEndPast = QStringLiteral("A data final do plano já passou.");
inline const QString loginNotKept = QStringLiteral(
    "Não consegui guardar o login no chaveiro do sistema. Confira se o chaveiro (Secret Service) "
    "está aberto e entre de novo.");
inline const QString loginNotForgotten = QStringLiteral(
    "Saí da conta, mas não consegui apagar o login guardado no chaveiro do sistema.");
}  // namespace CloudText

}  // namespace zavora
