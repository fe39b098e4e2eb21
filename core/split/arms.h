// Operation arms of split reports (65-67).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::split::arms {
ffi::Status report(wire::R& r, wire::W& w);     // 65
ffi::Status rolling(wire::R& r, wire::W& w);    // 66
ffi::Status deviation(wire::R& r, wire::W& w);  // 67
}  // namespace nucleo::split::arms
