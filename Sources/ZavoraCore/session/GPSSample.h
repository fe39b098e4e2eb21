// One GPS fix of a session: time, position, speed and the receiver's quality figures. Mirrors the
// core's record field for field. Two fixes are equal when every field is (courses equal when both
// are absent or both present and equal).
#pragma once

#include <cstdint>
#include <optional>

namespace zavora {

struct GPSSample {
    double t = 0;      // seconds of session time
    double lat = 0;    // degrees
    double lon = 0;    // degrees
    double speed = 0;  // metres per second
    double altitude = 0;
    std::int64_t satellites = 0;
    double posAccuracy = 0;        // metres
    double speedAccuracy = 0;      // metres per second
    std::optional<double> course;  // radians clockwise from north; absent when the source has none

    GPSSample() = default;
    // Altitude, satellites and accuracies 0, no course.
    GPSSample(double t, double lat, double lon, double speed)
        : t(t), lat(lat), lon(lon), speed(speed) {}

    bool operator==(const GPSSample&) const = default;
};

}  // namespace zavora
