// A complete synthetic telemetry session for previews of the analysis screens, without any
// logger: a closed track line (a Catmull-Rom spline through 19 control points, about 1,169 m),
// laps driven on it with a speed profile limited by curvature, acceleration and braking, GPS
// samples, an RPM channel, a logger-temperature channel and the GPS-derived channels.
// Deterministic: the same arguments give the same session.
//
// The pace of a lap shrinks by 0.004 per variant; it is kept at 0.5 or above, so a large variant
// cannot stop the kart (a pace of zero or below would make the sample count infinite).
#pragma once

#include "session/XRKSession.h"

namespace zavora::MockTelemetry {

// Callers pass laps >= 1 and variant >= 0; other values give a session without laps (laps < 1)
// or are folded into the tables' range (variant < 0).
XRKSession session(qint64 laps, qint64 variant);

// The pace factor of a lap (1-based) and variant, after the clamp.
double paceFactor(qint64 lap, qint64 variant);

}  // namespace zavora::MockTelemetry
