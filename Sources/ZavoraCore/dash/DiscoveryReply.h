// A dash's answer to the UDP discovery probe ("aim-ka" to port 36002): its address, name,
// firmware, serial and Wi-Fi configuration name, in a fixed 236-byte layout (see core/dash/
// discovery.h). Reading is the core's (operation 109) and never fails: a short or foreign
// datagram is no reply. Writing (`encoded`) is what the simulated dash answers.
//
// The identifier field starts at 196 and the reply ends at 236: an identifier is written for at
// most 39 bytes, cut at a character boundary, so a zero byte always ends it inside the reply.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "devices/DeviceModel.h"

namespace zavora {

struct DiscoveryReply {
    QString reportedIP;
    QString name;
    QString firmware;
    std::uint32_t serial = 0;
    QString wifiConfigName;
    std::optional<QString> aimIdentifier;

    // Bytes of the identifier field that `encoded` fills at most.
    static constexpr qsizetype identifierMax = 39;

    static std::optional<DiscoveryReply> parse(const QByteArray& datagram);
    // Exactly 236 bytes.
    QByteArray encoded() const;
    // The model of the identifier when present, else of the Wi-Fi configuration name.
    DeviceModel model() const;

    bool operator==(const DiscoveryReply&) const = default;
};

}  // namespace zavora
