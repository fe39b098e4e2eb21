// The failures of the Wi-Fi operations, and the two rules that tell whether a failed join was,
// or may have been, caused by a wrong password. The automatic download asks `mayBeWrongPassword`
// to decide whether a saved password is deleted and asked for again, or kept; it stops retrying
// a join at once when `isWrongPassword` holds.
//
// `associationFailed` carries a code and a text. The codes that the rules name keep the values
// the dash software has always used for them (-3925 a rejected password, and five failures that
// are never a password problem); the NetworkManager scanner maps its device-state reasons and
// D-Bus refusals onto them (see NetworkManagerMapping.h) and passes any other reason through as
// its own positive number, which the rules treat as "may be a wrong password".
//
// Thrown as an exception by the scanners; two errors are equal when case and payload are.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace zavora {

class WiFiError : public std::exception {
public:
    enum class Kind { networkNotFound, joinFailed, associationFailed, noInterface };

    // Codes of `associationFailed` that the password rules name.
    static constexpr qint64 wrongPasswordCode = -3925;  // the network rejected the password
    static constexpr qint64 outOfMemoryCode = -3901;
    static constexpr qint64 notSupportedCode = -3903;
    static constexpr qint64 timedOutCode = -3905;  // the join did not finish in time
    static constexpr qint64 accessPointFullCode = -3913;
    static constexpr qint64 ipcFailureCode = -3929;    // the Wi-Fi service failed to answer
    static constexpr qint64 notPermittedCode = -3930;  // the system refused the operation

    static WiFiError networkNotFound(const QString& ssid);
    static WiFiError joinFailed(const QString& ssid);
    static WiFiError associationFailed(qint64 code, const QString& text);
    static WiFiError noInterface();

    Kind kind() const { return m_kind; }
    // The network name of `networkNotFound` and `joinFailed`, the text of `associationFailed`.
    const QString& text() const { return m_text; }
    // The code of `associationFailed`; 0 for the other cases.
    qint64 code() const { return m_code; }

    // The Portuguese text the user reads.
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const WiFiError& other) const {
        return m_kind == other.m_kind && m_text == other.m_text && m_code == other.m_code;
    }

    // True only for `associationFailed` with the wrong-password code.
    static bool isWrongPassword(const std::exception& error);
    static bool isWrongPassword(const std::exception_ptr& error);
    // False for `networkNotFound`, `noInterface` and `associationFailed` with one of the five
    // codes that are never a password problem; true for everything else, including errors that
    // are not Wi-Fi errors at all (a cancellation, a time-out elsewhere).
    static bool mayBeWrongPassword(const std::exception& error);
    static bool mayBeWrongPassword(const std::exception_ptr& error);

private:
    WiFiError(Kind kind, QString text, qint64 code);

    Kind m_kind;
    QString m_text;
    qint64 m_code;
    QByteArray m_what;
};

}  // namespace zavora
