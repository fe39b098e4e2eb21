// Operation arms of the channel catalog (55-62).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::catalog::arms {
ffi::Status all(wire::R& r, wire::W& w);           // 55 catalog
ffi::Status needs(wire::R& r, wire::W& w);         // 56 catalogNeeds
ffi::Status channels(wire::R& r, wire::W& w);      // 57 catalogChannels
ffi::Status missing(wire::R& r, wire::W& w);       // 58 catalogMissing
ffi::Status category(wire::R& r, wire::W& w);      // 59 catalogCategory
ffi::Status is_basic(wire::R& r, wire::W& w);      // 60 catalogIsBasic
ffi::Status difference(wire::R& r, wire::W& w);    // 61 difference
ffi::Status sector_delta(wire::R& r, wire::W& w);  // 62 sectorDelta
}  // namespace nucleo::catalog::arms
