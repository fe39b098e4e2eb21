// The ten channels every session gets from its GPS track alone: speed, lateral and longitudinal
// acceleration, braking force, curvature, heading, altitude, satellites and the two accuracies.
// Lateral acceleration is positive in a right-hand turn, curvature positive in a left-hand turn,
// braking makes "brakeG" positive. Missing values are NaN.
//
// The computation itself (`derive`) reads a track by columns and writes each channel's values into
// a column given to it, so a reader can compute them straight into their place in a reply; the
// columns may lie at any byte address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "telemetry/session.h"

namespace nucleo::telemetry {

// The ten channels, one value per fix at the fix times; none for fewer than 5 fixes.
std::vector<Channel> gps_channels(const std::vector<Gps>& fixes);

// Whether the track is sampled at 20 Hz or faster (upper median of the positive time steps at
// most 0.05 s).
bool is_fast_gps(const std::vector<double>& times);

// Centred five-point mean of the finite values (NaN where the window has none).
std::vector<double> smooth(const std::vector<double>& values);

// Doubles laid end to end from any byte address (a reply's columns follow texts of any length),
// each read and written through a copy of its eight bytes.
class Doubles {
public:
    Doubles() = default;
    explicit Doubles(std::uint8_t* p) : p_(p) {}
    explicit Doubles(std::vector<double>& v) : p_(reinterpret_cast<std::uint8_t*>(v.data())) {}

    double operator[](std::size_t i) const {
        double v;
        std::memcpy(&v, p_ + 8 * i, 8);
        return v;
    }
    void set(std::size_t i, double v) const { std::memcpy(p_ + 8 * i, &v, 8); }
    std::uint8_t* data() const { return p_; }

private:
    std::uint8_t* p_ = nullptr;
};

// A track by columns, as a GPS list lies on the wire: one column per field, the course as n
// presence flags beside n values.
struct Track {
    std::size_t n = 0;
    Doubles t, lat, lon, speed, altitude, satellites, pos_accuracy, speed_accuracy, course;
    std::uint8_t* has_course = nullptr;
};

struct DerivedName {
    std::string_view id, name, unit;
};

// The ten channels' names, in their order.
inline constexpr std::array<DerivedName, 10> kDerived = {{
    {"gpsSpeed", "GPS Speed", "km/h"},
    {"gpsLatAcc", "GPS LatAcc", "g"},
    {"gpsLonAcc", "GPS LonAcc", "g"},
    {"brakeG", "Brake GForce", "g"},
    {"invRadius", "Inv Corner Radius", "1/m"},
    {"gpsHeading", "GPS Heading", "°"},
    {"gpsAlt", "GPS Altitude", "m"},
    {"gpsNsat", "GPS Nsat", ""},
    {"gpsPosAcc", "GPS PosAccuracy", "m"},
    {"gpsSpdAcc", "GPS SpdAccuracy", "m/s"},
}};

// The values of the ten channels of a track of at least 5 fixes, in the order of kDerived, each
// into its column of `out` (n values). Nothing else is allocated. `out` must not overlap the track.
void derive(const Track& track, const std::array<Doubles, 10>& out);

}  // namespace nucleo::telemetry
