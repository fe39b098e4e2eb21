// The XRK reader: one pass over the file's records into the session model. Texts, channel
// definitions, samples, laps and GPS fixes are gathered; fixes pass acceptance tests, a continuity
// check against the receiver's time stamps and a jump filter; each logged channel's samples are
// sorted once at the end; the GPS-derived channels go in front of the logged ones.
//
// Failures carry only their kind. Records after the first framing error are never looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "telemetry/session.h"
#include "util/result.h"
#include "wire/wire.h"

namespace nucleo::xrk {

enum class Failure : std::uint32_t {
    kNotXrk = 0,   // too short, or not beginning with "<h"
    kDamaged = 1,  // a framing error anywhere
    kNoLaps = 2,
    kNoGps = 3,  // fewer than 20 accepted fixes
};

inline constexpr std::size_t kMinFixes = 20;

util::Result<telemetry::Session, Failure> parse(std::span<const std::uint8_t> bytes);

// The same session written in the reply's layout after what `w` holds, each sample decoded
// straight into its place: the reply is the only copy of the samples ever made. On a failure `w`
// is left as it was.
std::optional<Failure> put_session(std::span<const std::uint8_t> bytes, wire::W& w);

}  // namespace nucleo::xrk
