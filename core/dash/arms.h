// Operation arms of the dash protocol (100-110).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::dash::arms {
ffi::Status checksum(wire::R& r, wire::W& w);  // 100 stcpChecksum
ffi::Status model(wire::R& r, wire::W& w);     // 110 deviceModel
}  // namespace nucleo::dash::arms
