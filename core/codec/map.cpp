// Track map codecs; see map.h.
#include "codec/map.h"

#include "codec/trace.h"

namespace nucleo::codec {

// Moves track map points and sectors over the wire. Points travel as columns, so both lists are
// read in full before the first point is built, while sectors are written one record after
// another.
std::vector<map::GeoPoint> get_points(wire::R& r) {
    const std::vector<double> lat = r.f64s();
    const std::vector<double> lon = r.f64s();
    // With 3 latitudes and 2 longitudes the loop below would read past the end of `lon`.
    if (!r.ok() || lat.size() != lon.size()) {
        r.refuse();
        return {};
    }
    std::vector<map::GeoPoint> out(lat.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {lat[i], lon[i]};
    return out;
}

void put_points(wire::W& w, std::span<const map::GeoPoint> points) {
    w.len(points.size());
    for (const map::GeoPoint& p : points) w.f64(p.lat);
    w.len(points.size());
    for (const map::GeoPoint& p : points) w.f64(p.lon);
}

map::GeoPoint get_point(wire::R& r) {
    const double lat = r.f64();
    const double lon = r.f64();
    return {lat, lon};
}

void put_sectors(wire::W& w, std::span<const map::Sector> sectors) {
    w.len(sectors.size());
    for (const map::Sector& s : sectors) {
        w.str(s.name);
        w.f64(s.end);
    }
}

void put_made_sectors(wire::W& w, std::span<const map::Sector> sectors) {
    w.len(sectors.size());
    for (const map::Sector& s : sectors) {
        w.str(s.name);
        w.f64(s.end);
        // The corners bring their own count, so a sector without corners still writes a zero.
        put_corners(w, s.corners);
    }
}

}  // namespace nucleo::codec
