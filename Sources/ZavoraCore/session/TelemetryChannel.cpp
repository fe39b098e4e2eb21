// The sampling rule of a channel at an arbitrary time is the core's own (telemetry::value_at),
// called directly so that the application and the core can never sample a channel apart.
#include "session/TelemetryChannel.h"

#include "telemetry/session.h"

namespace zavora {

std::optional<double> TelemetryChannel::valueAt(double t) const {
    return nucleo::telemetry::value_at(times, values, stepped, t);
}

}  // namespace zavora
