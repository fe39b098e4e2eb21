// Operation arms of track maps (70-77).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::map::arms {
// One shared signature, reader in and writer out: each arm consumes its request fields and appends
// its result, or returns unreadable with nothing written.
ffi::Status make(wire::R& r, wire::W& w);            // 70
ffi::Status trace(wire::R& r, wire::W& w);           // 71
ffi::Status corner_sectors(wire::R& r, wire::W& w);  // 72
ffi::Status add_split(wire::R& r, wire::W& w);       // 73
ffi::Status move_split(wire::R& r, wire::W& w);      // 74
ffi::Status nearest(wire::R& r, wire::W& w);         // 75
ffi::Status matches(wire::R& r, wire::W& w);         // 76
ffi::Status equal(wire::R& r, wire::W& w);           // 77
}  // namespace nucleo::map::arms
