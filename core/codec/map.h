// Wire layouts of track maps: points are two f64 lists of one length (all latitudes, then all
// longitudes), an origin point is two f64, a sector list is a count and per sector a name and an
// end; the sectors a map is made with also carry their corners.
#pragma once

#include <span>
#include <vector>

#include "map/map.h"
#include "wire/wire.h"

namespace nucleo::codec {

std::vector<map::GeoPoint> get_points(wire::R& r);
void put_points(wire::W& w, std::span<const map::GeoPoint> points);
map::GeoPoint get_point(wire::R& r);
void put_sectors(wire::W& w, std::span<const map::Sector> sectors);
void put_made_sectors(wire::W& w, std::span<const map::Sector> sectors);

}  // namespace nucleo::codec
