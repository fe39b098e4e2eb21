// The ten channels every session gets from its GPS track alone: speed, lateral and longitudinal
// acceleration, braking force, curvature, heading, altitude, satellites and the two accuracies.
// Lateral acceleration is positive in a right-hand turn, curvature positive in a left-hand turn,
// braking makes "brakeG" positive. Missing values are NaN.
#pragma once

#include <vector>

#include "telemetry/session.h"

namespace nucleo::telemetry {

// The ten channels, one value per fix at the fix times; none for fewer than 5 fixes.
std::vector<Channel> gps_channels(const std::vector<Gps>& fixes);

// Whether the track is sampled at 20 Hz or faster (upper median of the positive time steps at
// most 0.05 s).
bool is_fast_gps(const std::vector<double>& times);

// Centred five-point mean of the finite values (NaN where the window has none).
std::vector<double> smooth(const std::vector<double>& values);

}  // namespace nucleo::telemetry
