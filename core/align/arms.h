// Operation arms of gates, the average line, lap cutting, the aligner, the session shift and the
// delta check (30-46).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::align::arms {
// The handlers share one signature: arguments are taken from r, the answer goes to w, and the
// returned status tells whether that answer counts. Both streams are sequential, so the order of
// reads and writes in each body is the format of its operation and must change together with the
// caller's side.
ffi::Status crossings(wire::R& r, wire::W& w);          // 30
ffi::Status average_line(wire::R& r, wire::W& w);       // 31
ffi::Status average_session(wire::R& r, wire::W& w);    // 32
ffi::Status crossing_times(wire::R& r, wire::W& w);     // 33
ffi::Status cut_at(wire::R& r, wire::W& w);             // 34
ffi::Status cut_session(wire::R& r, wire::W& w);        // 35
// Derives gates and apexes from a line; operations 37 to 46 read an aligner from the request
// instead.
ffi::Status aligner_new(wire::R& r, wire::W& w);        // 36
ffi::Status knots(wire::R& r, wire::W& w);              // 37
ffi::Status stations(wire::R& r, wire::W& w);           // 38
ffi::Status aligned_reference(wire::R& r, wire::W& w);  // 39
ffi::Status aligned_delta(wire::R& r, wire::W& w);      // 40
ffi::Status follows(wire::R& r, wire::W& w);            // 41
ffi::Status cuts(wire::R& r, wire::W& w);               // 42
ffi::Status sector_times(wire::R& r, wire::W& w);       // 43
ffi::Status session_shift(wire::R& r, wire::W& w);      // 44
ffi::Status aligned_laps(wire::R& r, wire::W& w);       // 45
ffi::Status delta_check(wire::R& r, wire::W& w);        // 46
}  // namespace nucleo::align::arms
