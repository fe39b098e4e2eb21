// The identity of one logger: what a client's deviceInfo() answers, what a device card shows,
// what names the device's folder in the library, and what the known-devices file and the
// library's device rows keep as JSON. Equality compares every field; the hash combines them in
// field order.
//
// JSON: "name", "serial" (number), "firmware", "model" (raw value text), "host",
// "wifiConfigName" are required; "stcpVersion" (number) and "deviceInfoLayout" are left out when
// absent and may be missing when read. A missing required key, a value of the wrong type or an
// unknown model makes reading fail.
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "devices/DeviceModel.h"

namespace zavora {

struct DeviceInfo {
    QString name;
    std::uint32_t serial = 0;
    QString firmware;
    DeviceModel model = DeviceModel::unknown;
    QString host;  // an IPv4 address for a dash, "bluetooth" for an Alfano logger
    QString wifiConfigName;
    std::optional<qint64> stcpVersion;
    std::optional<QString> deviceInfoLayout;  // carried unchanged

    // The serial in decimal when known, otherwise the host: the downloads store's key.
    QString id() const;
    // The name, else the serial in decimal when known, else the host.
    QString displayName() const;
    // The name, else "<model> · <serial>" when the serial is known, else the host.
    QString title() const;
    // "<brand> - <displayName>": the raw name of the device's folder (not yet path-safe).
    QString folderName() const;

    QJsonObject toJson() const;
    static std::optional<DeviceInfo> fromJson(const QJsonObject& object);

    bool operator==(const DeviceInfo& other) const;
};

size_t qHash(const DeviceInfo& info, size_t seed = 0);

// Strict JSON number readers shared by the records: the value must be a number holding an
// integer that fits the type exactly.
std::optional<std::uint32_t> jsonUInt32(const QJsonValue& value);
std::optional<qint64> jsonInt64(const QJsonValue& value);

}  // namespace zavora
