// Split lap list codec; see split.h.
#include "codec/split.h"

namespace nucleo::codec {

std::vector<split::Lap> get_split_laps(wire::R& r) {
    return r.list([](wire::R& in) {
        split::Lap lap;
        lap.number = in.i64();
        lap.time = in.f64();
        if (in.boolean()) lap.splits = in.f64s();
        lap.ignored = in.boolean();
        return lap;
    });
}

}  // namespace nucleo::codec
