// The development setting that points the program at one extra dash, typically `dash-simulado`:
// the environment variable VELMORA_DASH=HOST:TCP:UDP (for example 127.0.0.1:2000:36002). The
// live dash directory adds that dash to what discovery finds, so a person can download from the
// simulator with the real client. A value that does not read is ignored (and logged once). Like
// VELMORA_SERVIDOR, it is read only by development builds: a release build never lets the
// environment add a dash the user did not find.
//
// The host is everything before the last two colons ("[::1]" may be bracketed); both ports must
// be 1 to 65535.
#pragma once

#include <QString>
#include <optional>

#include "dash/AiMDashClient.h"

namespace zavora::DevDash {

inline constexpr const char* environmentVariable = "VELMORA_DASH";

struct Target {
    QString host;
    quint16 tcpPort = 0;
    quint16 udpPort = 0;
    bool operator==(const Target&) const = default;
};

std::optional<Target> parse(const QString& text);
// The target of VELMORA_DASH, if set and readable, in a development build (`development`, the
// program passes CloudConfig::isDevelopmentBuild); always none otherwise.
std::optional<Target> fromEnvironment(bool development);
// The settings the live directory gives a discovered dash, aimed at the target.
AiMClientConfig clientConfig(const Target& target);

}  // namespace zavora::DevDash
