// Arms of operations 20-25: read the request, run the handler, write the reply.
#include "trace/arms.h"

#include "codec/session.h"
#include "codec/trace.h"
#include "trace/corners.h"

namespace nucleo::trace::arms {

ffi::Status traces(wire::R& r, wire::W& w) {
    // The reads must follow the order of the fields in the request. The reader's state is checked
    // once after the last of them, before anything is written.
    const std::vector<Fix> gps = codec::get_gps(r);
    const Fix origin = codec::get_origin(r);
    const double dx = r.f64();
    const double dy = r.f64();
    const std::vector<Lap> laps = codec::get_laps(r);
    if (!r.ok()) return ffi::unreadable();
    w.len(laps.size());
    // One budget spans all laps, so the limit applies to the request as a whole and not to each
    // lap.
    Budget budget;
    for (const Lap& lap : laps) {
        codec::put_opt_trace(w, Trace::from_gps(lap, gps, origin, dx, dy, &budget));
        // The budget is looked at after each lap, which ends the work at the first excess; its
        // text becomes the failure's message.
        if (budget.exceeded)
            return ffi::failed(ffi::kDomainAnalysis, ffi::kAnalysisLimit, budget.exceeded);
    }
    return {};
}

ffi::Status reference_distances(wire::R& r, wire::W& w) {
    const Trace t = codec::get_trace(r);
    // The second trace in the request is the reference; swapping the two reads would swap the
    // roles.
    const Trace ref = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    w.f64s(t.reference_distances(ref));
    return {};
}

ffi::Status delta(wire::R& r, wire::W& w) {
    const Trace t = codec::get_trace(r);
    const Trace ref = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    w.f64s(t.delta(ref));
    return {};
}

ffi::Status offset(wire::R& r, wire::W& w) {
    const Trace t = codec::get_trace(r);
    const Trace other = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    const auto [dx, dy] = t.offset(other);
    w.f64(dx);
    w.f64(dy);
    return {};
}

ffi::Status corners(wire::R& r, wire::W& w) {
    const Trace t = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    // A trace without corners still gets a successful reply, with an empty list.
    codec::put_corners(w, detect_corners(t));
    return {};
}

ffi::Status best_lap(wire::R& r, wire::W& w) {
    const std::vector<Lap> laps = codec::get_laps(r);
    const std::vector<double> lengths = r.f64s();
    if (!r.ok()) return ffi::unreadable();
    const auto best = trace::best_lap(laps, lengths);
    // The reply carries the lap's index in the request's list, not its lap number, and is absent
    // when no lap is timed.
    w.opt_i64(best ? std::optional<std::int64_t>(static_cast<std::int64_t>(*best)) : std::nullopt);
    return {};
}

}  // namespace nucleo::trace::arms
