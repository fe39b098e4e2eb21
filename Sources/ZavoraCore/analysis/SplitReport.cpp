// Split reports through the core; see SplitReport.h.
#include "analysis/SplitReport.h"

#include "bridge/Nucleo.h"

namespace zavora {

namespace {

// Sends split laps to the core and rebuilds its answers as records; the only arithmetic here is
// adding up splits for the ideal and rolling times. A report is made first, and its rolling lap
// and deviation are then asked for with the laps it kept, not with the full input.
double sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

}  // namespace

void writeSplitLaps(WireWriter& w, const std::vector<SplitReport::Lap>& laps) {
    w.u32(static_cast<std::uint32_t>(laps.size()));
    for (const SplitReport::Lap& l : laps) {
        w.i64(l.number);
        w.f64(l.time);
        // The flag tells a lap without splits from one with an empty list; the list is written
        // only after a 1.
        w.u8(l.splits ? 1 : 0);
        if (l.splits) w.f64s(*l.splits);
        w.boolean(l.ignored);
    }
}

double SplitReport::Rolling::time() const { return sum(splits); }

double SplitReport::ideal() const { return sum(best); }

std::optional<SplitReport> SplitReport::make(const std::vector<Lap>& laps) {
    return Nucleo::call(
        Nucleo::Op::splitReport, [&](WireWriter& w) { writeSplitLaps(w, laps); },
        [&](WireReader& r) -> std::optional<SplitReport> {
            if (r.u8() == 0) return std::nullopt;
            const std::vector<std::int64_t> idx = r.list([](WireReader& in) { return in.i64(); });
            const std::int64_t bestIdx = r.i64();
            SplitReport rep;
            rep.best = r.f64s();
            // The core names laps by their position in the list that was sent, so an index outside
            // it means a malformed reply and throws rather than reading out of bounds.
            auto at = [&](std::int64_t i) -> const Lap& {
                if (i < 0 || static_cast<std::size_t>(i) >= laps.size())
                    throw WireReader::Malformed();
                return laps[static_cast<std::size_t>(i)];
            };
            for (std::int64_t i : idx) rep.laps.push_back(at(i));
            // Copied like the laps above, so the report does not depend on the caller's list
            // afterwards.
            rep.bestLap = at(bestIdx);
            return rep;
        });
}

SplitReport::Rolling SplitReport::rolling() const {
    return Nucleo::call(
        Nucleo::Op::splitRolling, [&](WireWriter& w) { writeSplitLaps(w, laps); },
        [](WireReader& r) {
            Rolling out;
            out.lap = r.i64();
            out.sector = r.i64();
            out.splits = r.f64s();
            return out;
        });
}

std::optional<SplitReport::Deviation> SplitReport::deviation() const {
    return Nucleo::call(
        Nucleo::Op::splitDeviation, [&](WireWriter& w) { writeSplitLaps(w, laps); },
        [](WireReader& r) -> std::optional<Deviation> {
            // A zero byte ends the reply: no deviation, and no fields to read.
            if (r.u8() == 0) return std::nullopt;
            Deviation d;
            d.sectors = r.f64s();
            d.lap = r.f64();
            return d;
        });
}

}  // namespace zavora
