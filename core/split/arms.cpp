// Arms of operations 65-67. Operation 66 has no absent form in its reply, so a list that gives no
// report is answered as an unreadable request; 65 and 67 answer an absent report.
#include "split/arms.h"

#include "codec/split.h"
#include "split/split.h"

namespace nucleo::split::arms {

ffi::Status report(wire::R& r, wire::W& w) {
    const std::vector<Lap> laps = codec::get_split_laps(r);
    if (!r.ok()) return ffi::unreadable();
    const auto rep = split::report(laps);
    w.u8(rep ? 1 : 0);
    if (!rep) return {};
    w.len(rep->laps.size());
    for (std::size_t i : rep->laps) w.i64(static_cast<std::int64_t>(i));
    w.i64(static_cast<std::int64_t>(rep->best_lap));
    w.f64s(rep->best);
    return {};
}

ffi::Status rolling(wire::R& r, wire::W& w) {
    const std::vector<Lap> laps = codec::get_split_laps(r);
    if (!r.ok()) return ffi::unreadable();
    const auto rep = split::report(laps);
    if (!rep) return ffi::unreadable();
    if (rep->best.size() > kMostSectors) {
        return ffi::failed(ffi::kDomainAnalysis, ffi::kAnalysisLimit, kSectorsText);
    }
    const Rolling roll = split::rolling(laps, *rep);
    w.i64(roll.lap);
    w.i64(roll.sector);
    w.f64s(roll.splits);
    return {};
}

ffi::Status deviation(wire::R& r, wire::W& w) {
    const std::vector<Lap> laps = codec::get_split_laps(r);
    if (!r.ok()) return ffi::unreadable();
    const auto rep = split::report(laps);
    const auto dev = rep ? split::deviation(laps, *rep) : std::nullopt;
    w.u8(dev ? 1 : 0);
    if (dev) {
        w.f64s(dev->sectors);
        w.f64(dev->lap);
    }
    return {};
}

}  // namespace nucleo::split::arms
