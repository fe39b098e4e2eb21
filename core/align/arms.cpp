// Arms of operations 30-46: read the request, run the handler, write the reply.
#include "align/arms.h"

#include "align/check.h"
#include "align/line.h"
#include "align/shift.h"
#include "codec/align.h"
#include "codec/session.h"
#include "codec/trace.h"

namespace nucleo::align::arms {

namespace {

// Each arm decodes its arguments from the reader in a fixed order, tests r.ok() once after the
// last read, and only then computes and encodes the answer. A failed read therefore ends in
// ffi::unreadable() before a handler runs or a byte of the reply is written. Aligners, gates,
// traces and analyses travel in the request itself, so the arms keep no state between calls. Arms
// that can go over a limit return limit(), a failure in the analysis domain, before they write the
// reply.
ffi::Status limit(const char* text) {
    return ffi::failed(ffi::kDomainAnalysis, ffi::kAnalysisLimit, text);
}

// A leading byte of 1 or 0 tells whether a list follows, so a present but empty list stays
// distinct from no result.
void put_opt_list(wire::W& w, const std::optional<std::vector<double>>& v) {
    w.u8(v ? 1 : 0);
    if (v) w.f64s(*v);
}

}  // namespace

// The largest step comes from the request here, while crossing_times always uses kLargestStep. The
// reply holds fractional indices: 12.25 lies a quarter of the way from point 12 to point 13.
ffi::Status crossings(wire::R& r, wire::W& w) {
    const Gate g = codec::get_gate(r);
    const std::vector<double> xs = r.f64s();
    const std::vector<double> ys = r.f64s();
    const double step = r.f64();
    if (!r.ok()) return ffi::unreadable();
    w.f64s(g.crossings(xs, ys, step));
    return {};
}

ffi::Status average_line(wire::R& r, wire::W& w) {
    const std::vector<trace::Trace> traces = codec::get_traces(r);
    const trace::Trace seed = codec::get_trace(r);
    const double half_width = r.f64();
    const std::uint32_t passes = r.u32();
    if (!r.ok()) return ffi::unreadable();
    // Every pass matches all the traces against the whole line again, and the count comes from the
    // request, so it is capped before the work starts. kMostPasses itself is still accepted.
    if (passes > kMostPasses) return limit(kPassesText);
    codec::put_trace(w, align::average_line(traces, seed, passes, half_width));
    return {};
}

ffi::Status average_session(wire::R& r, wire::W& w) {
    const Analysis a = codec::get_analysis(r);
    const trace::Trace seed = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    trace::Budget budget;
    auto line = align::average_session(a, seed, &budget);
    // An exceeded budget also makes average_session return no line, so without this test the
    // caller would take a limit for a session that has no line.
    if (budget.exceeded) return limit(budget.exceeded);
    codec::put_opt_trace(w, line);
    return {};
}

ffi::Status crossing_times(wire::R& r, wire::W& w) {
    const std::vector<trace::Fix> gps = codec::get_gps(r);
    const trace::Fix origin = codec::get_origin(r);
    const Gate g = codec::get_gate(r);
    const Shift s = codec::get_shift(r);
    if (!r.ok()) return ffi::unreadable();
    w.f64s(align::crossing_times(gps, origin, g, s.first, s.second));
    return {};
}

// The times must be in ascending order, since nearest() finds its candidates by a sorted search
// and nothing here sorts them.
ffi::Status cut_at(wire::R& r, wire::W& w) {
    const std::vector<trace::Lap> laps = codec::get_laps(r);
    const std::vector<double> times = r.f64s();
    const double window = r.f64();
    if (!r.ok()) return ffi::unreadable();
    codec::put_laps(w, align::cut_at(laps, times, window));
    return {};
}

ffi::Status cut_session(wire::R& r, wire::W& w) {
    const Analysis a = codec::get_analysis(r);
    const Gate g = codec::get_gate(r);
    const Shift s = codec::get_shift(r);
    // A lap named in this map is cut with its own shift; the others fall back to s.
    const LapShifts shifts = codec::get_lap_shifts(r);
    if (!r.ok()) return ffi::unreadable();
    codec::put_laps(w, align::cut_session(a, g, shifts, s.first, s.second));
    return {};
}

ffi::Status aligner_new(wire::R& r, wire::W& w) {
    trace::Trace line = codec::get_trace(r);
    const double spacing = r.f64();
    const double half_width = r.f64();
    if (!r.ok()) return ffi::unreadable();
    const Aligner a = Aligner::make(std::move(line), spacing, half_width);
    // The reply carries the gates and apexes that make() derived, but not the line, spacing or
    // half width, which the caller sent.
    codec::put_gates(w, a.gates);
    w.f64s(a.apexes);
    return {};
}

ffi::Status knots(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    const trace::Trace t = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    const std::vector<Knot> k = a.knots(t);
    // The knots are split into two lists of equal length, all d first and then all s; entry i of
    // both belongs to knot i.
    std::vector<double> ds(k.size()), ss(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) {
        ds[i] = k[i].d;
        ss[i] = k[i].s;
    }
    w.f64s(ds);
    w.f64s(ss);
    return {};
}

ffi::Status stations(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    const trace::Trace t = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    w.f64s(a.stations(t));
    return {};
}

ffi::Status aligned_reference(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    // The lap is read first and the reference second, as in aligned_delta and delta_check; both
    // have the same type, so a swap would go unnoticed.
    const trace::Trace t = codec::get_trace(r);
    const trace::Trace ref = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    w.f64s(a.reference_distances(t, ref));
    return {};
}

ffi::Status aligned_delta(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    const trace::Trace t = codec::get_trace(r);
    const trace::Trace ref = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    w.f64s(a.delta(t, ref));
    return {};
}

ffi::Status follows(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    const trace::Trace t = codec::get_trace(r);
    if (!r.ok()) return ffi::unreadable();
    w.boolean(a.follows(t));
    return {};
}

ffi::Status cuts(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    const trace::Trace t = codec::get_trace(r);
    const std::vector<double> ends = r.f64s();
    if (!r.ok()) return ffi::unreadable();
    // The flag byte lets the caller tell that the aligner gave no cuts from a list without
    // entries.
    put_opt_list(w, a.cuts(t, ends));
    return {};
}

ffi::Status sector_times(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    const trace::Trace t = codec::get_trace(r);
    const std::vector<double> ends = r.f64s();
    if (!r.ok()) return ffi::unreadable();
    put_opt_list(w, a.sector_times(t, ends));
    return {};
}

ffi::Status session_shift(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    const Analysis an = codec::get_analysis(r);
    if (!r.ok()) return ffi::unreadable();
    // The result is a Shift, the type that crossing_times, cut_session and aligned_laps take in
    // their requests.
    const Shift s = align::session_shift(a, an);
    w.f64(s.first);
    w.f64(s.second);
    return {};
}

ffi::Status aligned_laps(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    const Analysis an = codec::get_analysis(r);
    const Shift s = codec::get_shift(r);
    if (!r.ok()) return ffi::unreadable();
    trace::Budget budget;
    const auto laps = align::aligned_laps(a, an, s.first, s.second, &budget);
    // The budget is tested before encoding, so a run over the limit is answered with the failure
    // and no traces.
    if (budget.exceeded) return limit(budget.exceeded);
    codec::put_traces(w, laps);
    return {};
}

ffi::Status delta_check(wire::R& r, wire::W& w) {
    const Aligner a = codec::get_aligner(r);
    const trace::Trace t = codec::get_trace(r);
    const trace::Trace ref = codec::get_trace(r);
    // Without an expected difference, check() skips the end-of-lap comparison. Without a GPS list,
    // it skips the dropout test of that lap and counts its fix interval as 0.
    const std::optional<double> expected = r.opt_f64();
    const auto gps = codec::get_opt_gps(r);
    const auto ref_gps = codec::get_opt_gps(r);
    if (!r.ok()) return ffi::unreadable();
    const std::vector<Issue> issues = check(a, t, ref, expected, gps, ref_gps);
    // The count goes first, so the reader knows how many pairs of level and text follow.
    w.len(issues.size());
    for (const Issue& i : issues) {
        w.u8(i.level);
        w.str(i.text);
    }
    return {};
}

}  // namespace nucleo::align::arms
