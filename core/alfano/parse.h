// The Alfano download reader: a ".alf" container into the session model.
//
// Alfano samples (26 bytes, one every 0.1 s, 33 when they carry a 7-byte marker) have no time
// stamp and the logger drops samples at speed. The reader finds the first run of plausible
// positions, reads samples (skipping implausible bytes one at a time), times them from the lap
// table's sector times, builds the laps from the sectors, and re-times the GPS fixes by counting,
// from distance and speed, how many sample periods separate consecutive samples, wherever whole
// laps agree with their recorded times.
#pragma once

#include <cstdint>
#include <span>

#include "telemetry/session.h"
#include "util/result.h"

namespace nucleo::alfano {

inline constexpr std::size_t kSampleSize = 26;
inline constexpr std::size_t kMarkerSize = 7;
inline constexpr double kSamplePeriod = 0.1;

enum class ParseFailure {
    kInvalidFile,  // container or header not valid: domain 3 code 3
    kNoGps,        // fewer than 20 samples: domain 1 code 4
};

util::Result<telemetry::Session, ParseFailure> parse(std::span<const std::uint8_t> container);

}  // namespace nucleo::alfano
