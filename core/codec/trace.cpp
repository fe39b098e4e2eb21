// Trace and corner codecs; see trace.h.
#include "codec/trace.h"

#include "codec/session.h"

namespace nucleo::codec {

// Reads and writes lap traces, writes corners and reads an origin fix. The list and optional forms
// go through the single-trace functions, so a change of layout belongs in get_trace and put_trace
// together.
trace::Trace get_trace(wire::R& r) {
    trace::Trace t;
    t.lap = get_lap(r);
    t.distance = r.f64s();
    t.time = r.f64s();
    t.x = r.f64s();
    t.y = r.f64s();
    return t;
}

void put_trace(wire::W& w, const trace::Trace& t) {
    put_lap(w, t.lap);
    w.f64s(t.distance);
    w.f64s(t.time);
    w.f64s(t.x);
    w.f64s(t.y);
}

void put_opt_trace(wire::W& w, const std::optional<trace::Trace>& t) {
    w.u8(t ? 1 : 0);
    if (t) put_trace(w, *t);
}

std::vector<trace::Trace> get_traces(wire::R& r) { return r.list(get_trace); }

void put_traces(wire::W& w, std::span<const trace::Trace> traces) {
    w.len(traces.size());
    for (const trace::Trace& t : traces) put_trace(w, t);
}

void put_corners(wire::W& w, std::span<const trace::Corner> corners) {
    // Each corner takes 33 bytes, four 8-byte numbers and the side flag.
    w.len(corners.size());
    for (const trace::Corner& c : corners) {
        w.i64(c.number);
        w.f64(c.start);
        w.f64(c.apex);
        w.f64(c.end);
        w.u8(c.left ? 1 : 0);
    }
}

trace::Fix get_origin(wire::R& r) {
    std::optional<trace::Fix> f = get_one_gps(r);
    // Covers an empty list too, which get_one_gps lets pass; the blank fix returned is not to be
    // used.
    if (!f) {
        r.refuse();
        return {};
    }
    return *f;
}

}  // namespace nucleo::codec
