// Arms of operations 70-77: read the request, run the handler, write the reply.
#include "map/arms.h"

#include "codec/map.h"
#include "codec/trace.h"
#include "map/map.h"

namespace nucleo::map::arms {

// Turns request bytes into calls on the map functions and their results into reply bytes. Fields
// are read one statement at a time, since the wire order is fixed while C++ leaves the evaluation
// order of function arguments open. The reader is asked once, after the last field, whether
// decoding held; nothing is computed or written before that. zv_call has already put status byte 0
// in the writer, and drops that writer when an arm returns unreadable.
ffi::Status make(wire::R& r, wire::W& w) {
    const trace::Trace t = codec::get_trace(r);
    std::optional<GeoPoint> origin;
    // A point follows only when the flag is set; without it make still returns a line, made of
    // zero points.
    if (r.boolean()) origin = codec::get_point(r);
    if (!r.ok()) return ffi::unreadable();
    const Made m = map::make(t, origin);
    codec::put_points(w, m.points);
    w.u8(m.corner_sectors ? 1 : 0);
    codec::put_made_sectors(w, m.sectors);
    return {};
}

ffi::Status trace(wire::R& r, wire::W& w) {
    const std::vector<GeoPoint> points = codec::get_points(r);
    const GeoPoint o = codec::get_point(r);
    if (!r.ok()) return ffi::unreadable();
    codec::put_trace(w, map::trace(points, o.lat, o.lon));
    return {};
}

ffi::Status corner_sectors(wire::R& r, wire::W& w) {
    const std::vector<GeoPoint> points = codec::get_points(r);
    if (!r.ok()) return ffi::unreadable();
    codec::put_sectors(w, map::corner_sectors(points));
    return {};
}

ffi::Status add_split(wire::R& r, wire::W& w) {
    const std::vector<double> ends = r.f64s();
    const double length = r.f64();
    const double at = r.f64();
    if (!r.ok()) return ffi::unreadable();
    // A refused split is a successful reply too: the empty optional travels as data, not as a
    // failure.
    w.opt_i64(map::add_split(ends, length, at));
    return {};
}

ffi::Status move_split(wire::R& r, wire::W& w) {
    const std::vector<double> ends = r.f64s();
    const std::int64_t index = r.i64();
    const double to = r.f64();
    if (!r.ok()) return ffi::unreadable();
    w.opt_f64(map::move_split(ends, index, to));
    return {};
}

ffi::Status nearest(wire::R& r, wire::W& w) {
    const std::vector<GeoPoint> points = codec::get_points(r);
    const double x = r.f64();
    const double y = r.f64();
    const GeoPoint o = codec::get_point(r);
    if (!r.ok()) return ffi::unreadable();
    w.f64(map::nearest(points, x, y, o.lat, o.lon));
    return {};
}

ffi::Status matches(wire::R& r, wire::W& w) {
    const std::vector<GeoPoint> points = codec::get_points(r);
    const trace::Trace t = codec::get_trace(r);
    const GeoPoint o = codec::get_point(r);
    if (!r.ok()) return ffi::unreadable();
    w.boolean(map::matches(points, t, o.lat, o.lon));
    return {};
}

ffi::Status equal(wire::R& r, wire::W& w) {
    const std::int64_t n = r.i64();
    const double length = r.f64();
    if (!r.ok()) return ffi::unreadable();
    // Any n may be passed on, because equal brings zero, negative and huge counts into range.
    codec::put_sectors(w, map::equal(n, length));
    return {};
}

}  // namespace nucleo::map::arms
