// Texts of the Wi-Fi failures and the wrong-password rules.
#include "platform/WiFiError.h"

namespace zavora {

// Builds Wi-Fi errors through named factories and classifies any caught exception by the two
// password rules. The constructor renders the message once the kind and text are set, so what()
// can return a pointer into bytes the error owns. The exception_ptr overloads unwrap the pointer
// and then apply the same rules as the reference overloads.
WiFiError::WiFiError(Kind kind, QString text, qint64 code)
    : m_kind(kind), m_text(std::move(text)), m_code(code) {
    m_what = errorDescription().toUtf8();
}

WiFiError WiFiError::networkNotFound(const QString& ssid) {
    return {Kind::networkNotFound, ssid, 0};
}
WiFiError WiFiError::joinFailed(const QString& ssid) { return {Kind::joinFailed, ssid, 0}; }
WiFiError WiFiError::associationFailed(qint64 code, const QString& text) {
    return {Kind::associationFailed, text, code};
}
WiFiError WiFiError::noInterface() { return {Kind::noInterface, {}, 0}; }

QString WiFiError::errorDescription() const {
    switch (m_kind) {
        case Kind::networkNotFound:
            return QStringLiteral("Rede Wi-Fi \"%1\" não encontrada.").arg(m_text);
        case Kind::joinFailed:
            return QStringLiteral("Não foi possível entrar na rede Wi-Fi \"%1\".").arg(m_text);
        case Kind::associationFailed:
            return QStringLiteral("Falha ao entrar na rede Wi-Fi: ") + m_text;
        case Kind::noInterface:
            return QStringLiteral("Nenhuma interface Wi-Fi disponível neste computador.");
    }
    return {};
}

bool WiFiError::isWrongPassword(const std::exception& error) {
    // The pointer form of the cast yields null for other exception types instead of throwing.
    const auto* wifi = dynamic_cast<const WiFiError*>(&error);
    return wifi && wifi->m_kind == Kind::associationFailed && wifi->m_code == wrongPasswordCode;
}

bool WiFiError::mayBeWrongPassword(const std::exception& error) {
    const auto* wifi = dynamic_cast<const WiFiError*>(&error);
    if (!wifi) return true;
    switch (wifi->m_kind) {
        case Kind::networkNotFound:
        case Kind::noInterface:
            return false;
        case Kind::joinFailed:
            return true;
        case Kind::associationFailed:
            switch (wifi->m_code) {
                case outOfMemoryCode:
                case notSupportedCode:
                case accessPointFullCode:
                case ipcFailureCode:
                case notPermittedCode:
                    return false;
                // Reached by the rejected password (-3925), by the time-out (-3905) and by
                // positive codes; accessPointFullCode (-3913), for example, returned false above.
                default:
                    return true;
            }
    }
    return true;
}

namespace {

// An exception_ptr reveals its object only by rethrowing. The rule receives it by reference, which
// keeps the dynamic type its cast needs; `otherwise` answers for thrown objects not derived from
// std::exception.
template <typename Rule>
bool onPointer(const std::exception_ptr& error, Rule rule, bool otherwise) {
    // Rethrowing a null pointer is undefined behaviour, so no error answers false under both
    // rules.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return rule(e);
    } catch (...) {
        return otherwise;
    }
}

}  // namespace

bool WiFiError::isWrongPassword(const std::exception_ptr& error) {
    return onPointer(
        error, [](const std::exception& e) { return isWrongPassword(e); }, false);
}

bool WiFiError::mayBeWrongPassword(const std::exception_ptr& error) {
    return onPointer(
        error, [](const std::exception& e) { return mayBeWrongPassword(e); }, true);
}

}  // namespace zavora
