// Wire layouts of lap traces and corners: a trace is its lap (25 bytes) followed by four f64
// columns (distance, time, x, y); an optional trace has a flag first; a trace list a count first.
// Corners are i64 number, f64 start, apex and end, u8 left. An origin is a GPS list whose first
// fix is taken; an empty one makes the request unreadable.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "trace/corners.h"
#include "trace/trace.h"
#include "wire/wire.h"

namespace nucleo::codec {

trace::Trace get_trace(wire::R& r);
void put_trace(wire::W& w, const trace::Trace& t);
void put_opt_trace(wire::W& w, const std::optional<trace::Trace>& t);
std::vector<trace::Trace> get_traces(wire::R& r);
void put_traces(wire::W& w, std::span<const trace::Trace> traces);
void put_corners(wire::W& w, std::span<const trace::Corner> corners);
trace::Fix get_origin(wire::R& r);

}  // namespace nucleo::codec
