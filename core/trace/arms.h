// Operation arms of lap traces, corners and the best lap (20-25).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::trace::arms {
ffi::Status traces(wire::R& r, wire::W& w);               // 20
ffi::Status reference_distances(wire::R& r, wire::W& w);  // 21
ffi::Status delta(wire::R& r, wire::W& w);                // 22
ffi::Status offset(wire::R& r, wire::W& w);               // 23
ffi::Status corners(wire::R& r, wire::W& w);              // 24
ffi::Status best_lap(wire::R& r, wire::W& w);             // 25
}  // namespace nucleo::trace::arms
