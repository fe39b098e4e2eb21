// Wire layout of a split lap list: a count, then per lap i64 number, f64 time, a flag and, when
// set, an f64 list of sector times, then the ignored flag.
#pragma once

#include <vector>

#include "split/split.h"
#include "wire/wire.h"

namespace nucleo::codec {

std::vector<split::Lap> get_split_laps(wire::R& r);

}  // namespace nucleo::codec
