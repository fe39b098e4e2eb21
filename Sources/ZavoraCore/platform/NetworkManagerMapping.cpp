// The NetworkManager mapping tables; see the header for the failure table.
#include "platform/NetworkManagerMapping.h"

#include <algorithm>

namespace zavora::NetworkManagerMapping {

namespace {

// Translates NetworkManager's numbers, flags and error names into the program's own network and
// error values, without keeping state or calling the bus. Failure reasons flow in one direction:
// `fromActiveReason` reduces its input to a device reason, `fromDeviceReason` picks the code, and
// `reasonText` and `withCode` build the text. D-Bus errors take a separate path through
// `fromDBusError`, which first asks `meansAbsent` and passes the message through `scrub` before it
// enters any text.
QString withCode(qint64 code, const QString& description) {
    return QStringLiteral("NetworkManager/") + QString::number(code) + u' ' + description;
}

// Reasons without a case keep their number in the text, so reason 2 reads "a conexão falhou
// (motivo 2)" and can still be looked up.
QString reasonText(quint32 reason) {
    switch (reason) {
        case 4:
            return QStringLiteral("a configuração do dispositivo falhou");
        case 5:
            return QStringLiteral("nenhum endereço IP recebido da rede");
        case reasonNoSecrets:
            return QStringLiteral("a rede recusou a senha");
        case reasonSupplicantDisconnect:
            return QStringLiteral("a autenticação foi interrompida pela rede");
        case reasonSupplicantConfigFailed:
            return QStringLiteral("a autenticação não pôde ser configurada");
        case reasonSupplicantFailed:
            return QStringLiteral("a autenticação falhou");
        case reasonSupplicantTimeout:
            return QStringLiteral("tempo esgotado na autenticação");
        case reasonSsidNotFound:
            return QStringLiteral("rede não encontrada");
        default:
            return QStringLiteral("a conexão falhou (motivo %1)").arg(reason);
    }
}

}  // namespace

qint64 dbmFromPercent(int percent) {
    // Clamping first keeps `tenths` between -1000 and -400, whatever the caller passes.
    percent = std::clamp(percent, 0, 100);
    // percent = 100 - (-40 - dBm) * 100 / 60, solved for dBm and rounded half away from zero.
    const int tenths = percent * 6 - 1000;  // dBm × 10
    // Integer division cuts towards zero, so the 5 is added to the positive magnitude and the sign
    // put back afterwards. For 33 %, 198 - 1000 = -802, then (802 + 5) / 10 = 80, which gives -80
    // dBm.
    return tenths >= 0 ? (tenths + 5) / 10 : -((-tenths + 5) / 10);
}

QString decodeSsid(const QByteArray& ssid) {
    // Invalid and truncated sequences become U+FFFD; a stateful decoder would keep a truncated
    // one back, waiting for bytes that never come.
    return QString::fromUtf8(ssid);
}

std::optional<WiFiNetwork> networkFromAccessPoint(const QByteArray& ssid, int strengthPercent,
                                                  quint32 flags, quint32 wpaFlags,
                                                  quint32 rsnFlags) {
    // A hidden network may send zero bytes in place of its name, so a name of nothing but zeros is
    // treated like an empty one.
    if (ssid.isEmpty() || std::all_of(ssid.cbegin(), ssid.cend(), [](char c) { return c == 0; }))
        return std::nullopt;
    // Any one sign is enough: the privacy bit alone marks a network as secured even when both the
    // WPA and RSN flags are 0.
    const bool secured = (flags & apFlagPrivacy) != 0 || wpaFlags != 0 || rsnFlags != 0;
    return WiFiNetwork(decodeSsid(ssid), dbmFromPercent(strengthPercent), secured);
}

QString keyManagement(quint32 wpaFlags, quint32 rsnFlags) {
    const bool psk = ((wpaFlags | rsnFlags) & apSecKeyMgmtPsk) != 0;
    const bool sae = (rsnFlags & apSecKeyMgmtSae) != 0;
    // A mixed network stays with "wpa-psk": RSN flags 0x500 carry both PSK and SAE, while 0x400
    // with no PSK bit in either set gives "sae".
    return sae && !psk ? QStringLiteral("sae") : QStringLiteral("wpa-psk");
}

WiFiError fromDeviceReason(quint32 reason, const QString& ssid) {
    if (reason == reasonSsidNotFound) return WiFiError::networkNotFound(ssid);
    // Only the missing-secrets reason gets a code of its own. Reason 11 passes through as code 11
    // with the text "NetworkManager/11 tempo esgotado na autenticação".
    const qint64 code = reason == reasonNoSecrets ? WiFiError::wrongPasswordCode : qint64(reason);
    return WiFiError::associationFailed(code, withCode(code, reasonText(reason)));
}

WiFiError fromActiveReason(quint32 reason, const QString& ssid) {
    // The two numberings differ, so the value must be translated and not passed on: 9 means no
    // secrets here, but a supplicant configuration failure as a device reason. Anything else
    // becomes reason 1, including the 0 that `activate` sends when no reason arrived.
    switch (reason) {
        case activeReasonNoSecrets:
            return fromDeviceReason(reasonNoSecrets, ssid);
        case activeReasonConnectTimeout:
            return fromDeviceReason(reasonSupplicantTimeout, ssid);
        default:
            return fromDeviceReason(reasonUnknown, ssid);
    }
}

bool meansAbsent(const QString& name) {
    static const QStringList absent{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
        QStringLiteral("org.freedesktop.DBus.Error.NoNetwork"),
        QStringLiteral("org.freedesktop.DBus.Error.FileNotFound"),
    };
    return absent.contains(name) ||
           name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

WiFiError fromDBusError(const QString& name, const QString& message, const QString& ssid,
                        const QString& password) {
    // This test comes before the others, so an absent service is reported as no interface and its
    // message is not used.
    if (meansAbsent(name)) return WiFiError::noInterface();
    // The message is cleaned before the lambda captures it, so the texts built below hold only the
    // scrubbed form.
    const QString detail = scrub(message, password);
    auto failed = [&](qint64 code, const QString& description) {
        QString text = withCode(code, description);
        if (!detail.isEmpty()) text += QStringLiteral(" (") + detail + u')';
        return WiFiError::associationFailed(code, text);
    };
    // The suffix test accepts PermissionDenied from whichever NetworkManager interface raised it;
    // the bus's own refusals are compared by full name.
    if (name.endsWith(QLatin1String(".PermissionDenied")) ||
        name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") ||
        name == QLatin1String("org.freedesktop.DBus.Error.AuthFailed")) {
        return failed(WiFiError::notPermittedCode,
                      QStringLiteral("o sistema não permitiu entrar na rede"));
    }
    if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        return failed(WiFiError::notSupportedCode,
                      QStringLiteral("NetworkManager antigo demais (precisa da versão 1.16)"));
    }
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
        name == QLatin1String("org.freedesktop.DBus.Error.TimedOut")) {
        return failed(WiFiError::ipcFailureCode, QStringLiteral("NetworkManager não respondeu"));
    }
    if (name == QLatin1String("org.freedesktop.NetworkManager.UnknownDevice")) {
        return WiFiError::noInterface();
    }
    // Names that matched nothing above share this code, and the scrubbed message in brackets is
    // what tells them apart.
    return failed(WiFiError::ipcFailureCode, QStringLiteral("NetworkManager recusou a conexão"));
}

WiFiError timedOut(const QString& ssid, qint64 seconds) {
    return WiFiError::associationFailed(
        WiFiError::timedOutCode,
        withCode(WiFiError::timedOutCode,
                 QStringLiteral("a conexão a \"%1\" não terminou em %2 s").arg(ssid).arg(seconds)));
}

QString scrub(QString text, const QString& secret) {
    // The secret goes first, while the text is still whole: after the whitespace change or the
    // cut, a password with a tab in it or one lying across the limit would no longer match. An
    // empty secret is skipped because replacing an empty string would insert the dots between all
    // the characters.
    if (!secret.isEmpty()) text.replace(secret, QStringLiteral("•••"));
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
    }
    text = text.trimmed();
    // The ellipsis counts towards the limit: a text of 250 characters keeps 199 and ends at
    // exactly 200.
    if (text.size() > 200) text = text.left(199) + QChar(0x2026);
    return text;
}

}  // namespace zavora::NetworkManagerMapping
