// Derived names of a logger and its JSON form.
#include "devices/DeviceInfo.h"

#include <QHashFunctions>
#include <QJsonValue>

namespace zavora {

// Refuses to round or convert: a text such as "12" is not a number here, and a missing key arrives
// as an undefined value, so both give no value.
std::optional<qint64> jsonInt64(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // toInteger gives its fallback for a number that is not an integer in range; two different
    // fallbacks tell that case apart from a value that happens to equal one of them.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // For 1.5 the two calls give 0 and 1, which differ, so it is refused; a stored 0 gives 0 twice
    // and is kept.
    if (a != b) return std::nullopt;
    return a;
}

std::optional<std::uint32_t> jsonUInt32(const QJsonValue& value) {
    const auto v = jsonInt64(value);
    // The range is checked before the cast because the cast would wrap: 4294967296 would become
    // serial 0, and -1 would become 4294967295.
    if (!v || *v < 0 || *v > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// Serial 0 stands for "not known", so loggers without a serial are told apart by host alone.
QString DeviceInfo::id() const { return serial != 0 ? QString::number(serial) : host; }

QString DeviceInfo::displayName() const {
    if (!name.isEmpty()) return name;
    return id();
}

QString DeviceInfo::title() const {
    if (!name.isEmpty()) return name;
    // For example "MyChron 6 · 1234567"; unlike displayName, the bare serial gets the model in
    // front of it.
    if (serial != 0) return model.rawValue() + QStringLiteral(" · ") + QString::number(serial);
    return host;
}

// The result follows the name: a logger that gains or changes its name gets a different folder
// name, while its id stays the same if the serial is known.
QString DeviceInfo::folderName() const {
    return model.brand() + QStringLiteral(" - ") + displayName();
}

QJsonObject DeviceInfo::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("serial"), static_cast<qint64>(serial));
    o.insert(QStringLiteral("firmware"), firmware);
    o.insert(QStringLiteral("model"), model.rawValue());
    o.insert(QStringLiteral("host"), host);
    o.insert(QStringLiteral("wifiConfigName"), wifiConfigName);
    if (stcpVersion) o.insert(QStringLiteral("stcpVersion"), *stcpVersion);
    if (deviceInfoLayout) o.insert(QStringLiteral("deviceInfoLayout"), *deviceInfoLayout);
    return o;
}

std::optional<DeviceInfo> DeviceInfo::fromJson(const QJsonObject& o) {
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue firmware = o.value(QStringLiteral("firmware"));
    const QJsonValue model = o.value(QStringLiteral("model"));
    const QJsonValue host = o.value(QStringLiteral("host"));
    const QJsonValue wifi = o.value(QStringLiteral("wifiConfigName"));
    // A missing key reads as undefined, which is not a string, so this also enforces presence;
    // empty texts pass.
    if (!name.isString() || !firmware.isString() || !model.isString() || !host.isString() ||
        !wifi.isString())
        return std::nullopt;
    const auto serial = jsonUInt32(o.value(QStringLiteral("serial")));
    const auto knownModel = DeviceModel::fromRaw(model.toString());
    // Both tests ask whether a value was read, not what it is, so a stored serial of 0 is
    // accepted.
    if (!serial || !knownModel) return std::nullopt;

    DeviceInfo info;
    info.name = name.toString();
    info.serial = *serial;
    info.firmware = firmware.toString();
    info.model = *knownModel;
    info.host = host.toString();
    info.wifiConfigName = wifi.toString();
    // Optional keys: missing and null both read as absent; any other wrong type fails.
    const QJsonValue version = o.value(QStringLiteral("stcpVersion"));
    if (!version.isUndefined() && !version.isNull()) {
        info.stcpVersion = jsonInt64(version);
        // A version that is present but unreadable rejects the whole record instead of passing as
        // absent.
        if (!info.stcpVersion) return std::nullopt;
    }
    const QJsonValue layout = o.value(QStringLiteral("deviceInfoLayout"));
    if (!layout.isUndefined() && !layout.isNull()) {
        if (!layout.isString()) return std::nullopt;
        info.deviceInfoLayout = layout.toString();
    }
    return info;
}

// A new field has to be added here, in toJson and in fromJson; qHash may only use fields compared
// here, or equal values could hash differently.
bool DeviceInfo::operator==(const DeviceInfo& o) const {
    return name == o.name && serial == o.serial && firmware == o.firmware && model == o.model &&
           host == o.host && wifiConfigName == o.wifiConfigName && stcpVersion == o.stcpVersion &&
           deviceInfoLayout == o.deviceInfoLayout;
}

size_t qHash(const DeviceInfo& i, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, i.name);
    seed = combine(seed, i.serial);
    seed = combine(seed, i.firmware);
    seed = combine(seed, int(DeviceModel::Case(i.model)));
    seed = combine(seed, i.host);
    seed = combine(seed, i.wifiConfigName);
    // Presence is mixed in separately from the value, so an absent version and a version of 0 feed
    // different input to the hash.
    seed = combine(seed, i.stcpVersion.has_value());
    seed = combine(seed, i.stcpVersion.value_or(0));
    seed = combine(seed, i.deviceInfoLayout.has_value());
    seed = combine(seed, i.deviceInfoLayout.value_or(QString()));
    return seed;
}

}  // namespace zavora
