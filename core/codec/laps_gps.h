// Wire readers and writers of laps and GPS lists as the lap analysis uses them: a lap is 25 bytes
// (i64 number, f64 start, f64 end, u8 kind), a GPS list is nine f64 columns of one length and an
// optional-f64 course column; only time, latitude and longitude are kept. Temporary, until the
// session codec is in the tree.
#pragma once

#include <optional>
#include <vector>

#include "trace/session_types.h"
#include "wire/wire.h"

namespace nucleo::codec {
inline namespace analysis_laps {

trace::Lap get_lap(wire::R& r);
void put_lap(wire::W& w, const trace::Lap& lap);
std::vector<trace::Lap> get_laps(wire::R& r);
void put_laps(wire::W& w, const std::vector<trace::Lap>& laps);

// A column that disagrees with the count refuses the request.
std::vector<trace::Fix> get_gps(wire::R& r);
// A GPS list whose first fix is taken; an empty list refuses the request.
trace::Fix get_one_gps(wire::R& r);
// Flag, then a GPS list when set.
std::optional<std::vector<trace::Fix>> get_opt_gps(wire::R& r);

}  // namespace analysis_laps
}  // namespace nucleo::codec
