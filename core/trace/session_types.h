// The two session records the lap analysis reads: a lap (number, start, end, kind) and a GPS fix
// (time and position). Temporary local copies, limited to what the analysis uses, until the
// session model and its codec are in the tree; they are then replaced by aliases of those.
#pragma once

#include <cstdint>

namespace nucleo::trace {

enum class LapKind : std::uint8_t { out = 0, timed = 1, in = 2 };

struct Lap {
    std::int64_t number = 0;
    double start = 0;
    double end = 0;
    LapKind kind = LapKind::timed;
    bool operator==(const Lap&) const = default;
};

inline bool is_timed(const Lap& lap) { return lap.kind == LapKind::timed; }

struct Fix {
    double t = 0;
    double lat = 0;
    double lon = 0;
};

}  // namespace nucleo::trace
