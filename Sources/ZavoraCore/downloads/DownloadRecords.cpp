// Derived values and the JSON form of the downloads store's records (see DownloadRecords.h).
#include "downloads/DownloadRecords.h"

#include <QJsonArray>
#include <cmath>

#include "dash/AiMSSID.h"
#include "downloads/DashNames.h"

namespace zavora {

std::optional<QString> DeviceEntry::newlyConnected(const QStringList& before,
                                                   const QList<DeviceEntry>& now) {
    std::optional<QString> found;
    // The loop goes on after a match, so a later card replaces an earlier one; with no match
    // `found` stays empty.
    for (const DeviceEntry& e : now)
        if (e.status == ConnectionStatus::connected && !before.contains(e.id())) found = e.id();
    return found;
}

QJsonObject KnownDevice::toJson() const {
    QJsonObject o;
    // `info` is written in every case because `fromJson` refuses an object without it.
    o.insert(QStringLiteral("info"), info.toJson());
    if (ssid) o.insert(QStringLiteral("ssid"), *ssid);
    if (alias) o.insert(QStringLiteral("alias"), *alias);
    return o;
}

std::optional<KnownDevice> KnownDevice::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue infoValue = o.value(QStringLiteral("info"));
    if (!infoValue.isObject()) return std::nullopt;
    auto info = DeviceInfo::fromJson(infoValue.toObject());
    if (!info) return std::nullopt;
    KnownDevice out{*info, std::nullopt, std::nullopt};
    // Each pair joins a key to the address of its field in `out`, so both optional texts go
    // through the same checks and are written straight into the result.
    for (const auto& [key, field] : {std::pair{QStringLiteral("ssid"), &out.ssid},
                                     std::pair{QStringLiteral("alias"), &out.alias}}) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull()) continue;
        // A value of another type rejects the whole device, not just the field: {"info": …,
        // "alias": 5} gives none even when the info is valid.
        if (!v.isString()) return std::nullopt;
        *field = v.toString();
    }
    return out;
}

bool DownloadRunSummary::isEmpty() const {
    return downloaded.isEmpty() && failed.isEmpty() && skippedRecording.isEmpty() &&
           unreachable.isEmpty() && deviceNames.isEmpty();
}

std::optional<QString> DownloadRunSummary::notificationBody() const {
    // A run that only failed, skipped or missed loggers has no text here, although `isEmpty` is
    // false for it.
    if (downloaded.isEmpty()) return std::nullopt;
    QString body = downloaded.size() == 1
                       ? QStringLiteral("1 sessão baixada")
                       : QString::number(downloaded.size()) + QStringLiteral(" sessões baixadas");
    if (!deviceNames.isEmpty()) body += QStringLiteral(" de ") + deviceNames.join(u", ");
    return body;
}

namespace {

// An integer text: an optional sign, then digits; written back in decimal.
std::optional<QString> normalisedInteger(const QString& text) {
    // `i` ends up just past the optional sign: reading the sign also advances it, and without a
    // sign it stays at 0.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Catches both the empty text and a lone "+" or "-", so at least one character is left for the
    // digit check.
    if (i == text.size()) return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < u'0' || text[k] > u'9') return std::nullopt;
    // The number is handled as text, so a serial of any length is normalised without overflow.
    // Leading zeros go until one character is left: "-007" becomes "-7" and "000" becomes "0".
    QString digits = text.mid(i);
    while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
    // Zero is returned before the sign is put back, so "-0", "+0" and "0" all give the same text.
    if (digits == QStringLiteral("0")) return digits;
    return negative ? u'-' + digits : digits;
}

}  // namespace

AvailableDash AvailableDash::fromNetwork(const WiFiNetwork& network) {
    const QString& s = network.ssid;
    const std::optional<QString> serial = AiMSSID::serial(s);
    AvailableDash d;
    // The id uses the normalised serial so that different spellings of one number compare equal:
    // "0012" gives the id "12", while `serial` below keeps "0012" as written. A serial that is not
    // an integer is used unchanged.
    d.id = serial ? normalisedInteger(*serial).value_or(*serial) : s;
    if (const auto name = AiMSSID::name(s)) {
        d.name = *name;
    } else if (serial) {
        // The model is read from the whole network name, not from the serial. Any model other than
        // the two named ones gets the plain "MyChron" label.
        const DeviceModel m = DeviceModel::from(s);
        const QString model = m == DeviceModel::myChron6   ? QStringLiteral("MyChron 6")
                              : m == DeviceModel::myChron5 ? QStringLiteral("MyChron 5")
                                                           : QStringLiteral("MyChron");
        d.name = model + QStringLiteral(" · ") + *serial;
    } else {
        d.name = s;
    }
    d.serial = serial;
    d.origin = Origin::fromSSID(s);
    // Copied as an optional, so a network whose security is unknown stays unknown instead of
    // turning into an open one.
    d.secured = network.secured;
    return d;
}

DeviceModel AvailableDash::model() const {
    // A dash on the current network carries no network name to read a model from, so it is
    // reported as unknown.
    return origin.isSSID() ? DeviceModel::from(origin.network) : DeviceModel(DeviceModel::unknown);
}

// The fraction is not clamped: 1.2 would give 120. Rounding also means 100 can show before the
// end, as 0.996 becomes 99.6 and then 100.
int OverallProgress::percent() const { return static_cast<int>(std::round(fraction * 100)); }

QString OverallProgress::text() const {
    return QStringLiteral("Baixando %1 de %2 — %3%").arg(current).arg(total).arg(percent());
}

QString caseName(LocalNetworkState state) {
    switch (state) {
        case LocalNetworkState::ok:
            return QStringLiteral("ok");
        case LocalNetworkState::checking:
            return QStringLiteral("checking");
        case LocalNetworkState::denied:
            return QStringLiteral("denied");
    }
    // Reached only by a value outside the enumerators. With no `default` in the switch, compilers
    // can warn when a new state is added without a name.
    return {};
}

QString caseName(AutoDownloadActivity activity) {
    switch (activity) {
        case AutoDownloadActivity::idle:
            return QStringLiteral("idle");
        case AutoDownloadActivity::scanning:
            return QStringLiteral("scanning");
        case AutoDownloadActivity::needsLocationPermission:
            return QStringLiteral("needsLocationPermission");
    }
    // As above, only a value that is no enumerator gets here, and it yields an empty text.
    return {};
}

QString activityText(AutoDownloadActivity activity) {
    switch (activity) {
        case AutoDownloadActivity::idle:
            return {};
        case AutoDownloadActivity::scanning:
            return QStringLiteral("Procurando redes MyChron…");
        case AutoDownloadActivity::needsLocationPermission:
            return QStringLiteral("Precisa de permissão de Localização");
    }
    return {};
}

QString ImportSummary::text() const {
    // A refusal replaces the whole text, so counts are not shown beside it.
    if (refused) return *refused;
    QStringList parts;
    if (!imported.isEmpty())
        parts << QString::number(imported.size()) + (imported.size() == 1
                                                         ? QStringLiteral(" sessão importada")
                                                         : QStringLiteral(" sessões importadas"));
    if (!duplicates.isEmpty())
        parts << QString::number(duplicates.size()) +
                     (duplicates.size() == 1 ? QStringLiteral(" já estava na Database")
                                             : QStringLiteral(" já estavam na Database"));
    if (!failed.isEmpty()) parts << QString::number(failed.size()) + QStringLiteral(" com erro");
    // `skipped` adds no part, so an import that met only files of other kinds also ends with this
    // text.
    if (parts.isEmpty()) return QStringLiteral("Nenhum arquivo .xrk ou .xrz encontrado.");
    return parts.join(QStringLiteral(" · "));
}

}  // namespace zavora
