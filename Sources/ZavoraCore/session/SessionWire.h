// The session model on the core wire format, for the application: writers of laps, channels and
// GPS lists for analysis requests, readers of the session, lap, channel and GPS replies. The
// layouts are the core's: a lap is i64 number, f64 start, f64 end, u8 kind; a channel is three
// texts, two f64 lists and a stepped byte; a GPS list is u32 n and nine columns (eight f64 lists
// and an optional-f64 list), each of length n.
//
// Readers throw `WireReader::Malformed` for short data or GPS columns of another length, read a lap
// kind other than 0 and 2 as timed, and reserve room for at most 65,536 laps or channels before
// reading. A satellites value that is not finite or outside the 64-bit range reads as 0.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "bridge/WireReader.h"
#include "bridge/WireWriter.h"
#include "session/GPSSample.h"
#include "session/TelemetryChannel.h"
#include "session/XRKLap.h"
#include "session/XRKSession.h"

namespace zavora::SessionWire {

void lap(WireWriter& w, const XRKLap& lap);
void laps(WireWriter& w, const std::vector<XRKLap>& laps);
void channels(WireWriter& w, const std::vector<TelemetryChannel>& channels);
void gps(WireWriter& w, const std::vector<GPSSample>& fixes);
// u8 flag, then the GPS list when present.
void optGPS(WireWriter& w, const std::optional<std::vector<GPSSample>>& fixes);

XRKLap lap(WireReader& r);
std::vector<XRKLap> laps(WireReader& r);
TelemetryChannel channel(WireReader& r);
std::vector<TelemetryChannel> channels(WireReader& r);
std::vector<GPSSample> gps(WireReader& r);
// `read`, when given, is told the reader's position as each channel's samples are copied (every
// megabyte) and after each channel, so the owner of a large reply can let go of what has been read.
XRKSession session(WireReader& r, const std::function<void(std::size_t)>& read = {});

}  // namespace zavora::SessionWire
