// Operation arms of the Alfano data (80-90).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::alfano::arms {
ffi::Status frame(wire::R& r, wire::W& w);      // 80 alfanoFrame
ffi::Status block(wire::R& r, wire::W& w);      // 81 alfanoBlock
ffi::Status pages(wire::R& r, wire::W& w);      // 82 alfanoPages
ffi::Status directory(wire::R& r, wire::W& w);  // 83 alfanoDirectory
ffi::Status entry(wire::R& r, wire::W& w);      // 84 alfanoEntry
ffi::Status header(wire::R& r, wire::W& w);     // 85 alfanoHeader
ffi::Status sectors(wire::R& r, wire::W& w);    // 86 alfanoSectors
ffi::Status encode(wire::R& r, wire::W& w);     // 87 alfanoEncode
ffi::Status decode(wire::R& r, wire::W& w);     // 88 alfanoDecode
ffi::Status parse(wire::R& r, wire::W& w);      // 89 alfanoParse
ffi::Status synced(wire::R& r, wire::W& w);     // 90 alfanoSynced
}  // namespace nucleo::alfano::arms
