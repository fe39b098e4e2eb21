// A corner of a lap trace as the core detects it: its number in driving order (also its
// identity), where it starts, its apex and where it ends (metres along the trace), and its hand.
// Detection throws `Nucleo::Failure` when the core fails.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/LapTrace.h"
#include "bridge/WireReader.h"

namespace zavora {

struct TrackCorner {
    std::int64_t number = 0;
    double start = 0;
    double apex = 0;
    double end = 0;
    bool left = false;

    std::int64_t id() const { return number; }
    bool operator==(const TrackCorner&) const = default;

    // Operation 24: the corners of a trace.
    static std::vector<TrackCorner> detect(const LapTrace& trace);

    // A corner list: count, then per corner i64 number, f64 start, apex, end, u8 left.
    static std::vector<TrackCorner> readList(WireReader& r) {
        return r.list([](WireReader& in) {
            TrackCorner c;
            c.number = in.i64();
            c.start = in.f64();
            c.apex = in.f64();
            c.end = in.f64();
            c.left = in.boolean();
            return c;
        });
    }
};

}  // namespace zavora
