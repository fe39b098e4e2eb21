// Operation arms of the session-file reader (10 xrkParse, 11 gpsChannels, 12 xrkUnit).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::xrk::arms {
ffi::Status parse(wire::R& r, wire::W& w);         // 10 xrkParse
ffi::Status gps_channels(wire::R& r, wire::W& w);  // 11 gpsChannels
ffi::Status unit(wire::R& r, wire::W& w);          // 12 xrkUnit
}  // namespace nucleo::xrk::arms
