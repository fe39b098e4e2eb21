// Codecs of gates, aligners, analysis records and shifts; see align.h.
#include "codec/align.h"

#include "codec/session.h"
#include "codec/trace.h"

namespace nucleo::codec {

// Turns wire bytes into gates, aligners, analysis records and shifts, and gates back into bytes.
// The wire carries no field names, so each reader must take the fields in the order of the layout.
// Failures stay in the reader instead of being returned, so a caller tests `r.ok()` before it uses
// a result.
align::Gate get_gate(wire::R& r) {
    align::Gate g;
    g.x = r.f64();
    g.y = r.f64();
    g.dx = r.f64();
    g.dy = r.f64();
    g.half_width = r.f64();
    g.station = r.f64();
    return g;
}

void put_gate(wire::W& w, const align::Gate& g) {
    w.f64(g.x);
    w.f64(g.y);
    w.f64(g.dx);
    w.f64(g.dy);
    w.f64(g.half_width);
    w.f64(g.station);
}

void put_gates(wire::W& w, std::span<const align::Gate> gates) {
    w.len(gates.size());
    for (const align::Gate& g : gates) put_gate(w, g);
}

align::Aligner get_aligner(wire::R& r) {
    align::Aligner a;
    a.line = get_trace(r);
    a.gates = r.list(get_gate);
    a.apexes = r.f64s();
    return a;
}

align::Analysis get_analysis(wire::R& r) {
    align::Analysis a;
    a.gps = get_gps(r);
    if (r.boolean()) a.origin = get_origin(r);
    a.laps = get_laps(r);
    a.traced = r.list([](wire::R& in) { return in.i64(); });
    a.traces = get_traces(r);
    return a;
}

align::Shift get_shift(wire::R& r) {
    const double dx = r.f64();
    const double dy = r.f64();
    return {dx, dy};
}

align::LapShifts get_lap_shifts(wire::R& r) {
    align::LapShifts out;
    const std::uint32_t n = r.u32();
    // Stops at the first failed read, so a huge count on a short request ends with the data.
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        const std::int64_t lap = r.i64();
        const align::Shift s = get_shift(r);
        // A half-read record is not stored; a repeated lap number replaces the earlier shift.
        if (r.ok()) out[lap] = s;
    }
    return out;
}

}  // namespace nucleo::codec
