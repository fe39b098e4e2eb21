// The session model: one recorded logger session as every later module sees it. Descriptive texts,
// the laps, the channels (GPS-derived first, then logged) and the GPS track. The XRK reader and the
// Alfano parser build it; analysis code only reads it. Plain values, no shared state.
//
// A missing sample is not-a-number inside a channel's values. `value_at` is the one sampling rule
// for a channel at an arbitrary time: samples more than 1.5 s apart are a hole in the data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nucleo::telemetry {

// Wire codes 0, 1, 2; a reader takes any other code as timed.
enum class LapKind : std::uint8_t { out = 0, timed = 1, in = 2 };

struct Lap {
    std::int64_t number = 0;
    double start = 0;  // seconds of session time
    double end = 0;
    LapKind kind = LapKind::timed;

    double duration() const { return end - start; }
    bool operator==(const Lap&) const = default;
};

struct Channel {
    std::string id;              // stable key ("gpsSpeed", a logger channel's short name)
    std::string name;            // display name
    std::string unit;            // possibly empty
    std::vector<double> times;   // seconds, ascending
    std::vector<double> values;  // one per time; NaN marks a missing sample
    bool stepped = false;        // the value holds until the next sample

    // Builds a channel that interpolates (stepped false). Stands for the record's "new".
    static Channel make(std::string id, std::string name, std::string unit,
                        std::vector<double> times, std::vector<double> values);

    std::optional<double> value_at(double t) const;
    bool operator==(const Channel&) const = default;
};

struct Gps {
    double t = 0;      // seconds of session time
    double lat = 0;    // degrees
    double lon = 0;    // degrees
    double speed = 0;  // m/s
    double altitude = 0;
    std::int64_t satellites = 0;
    double posAccuracy = 0;        // metres
    double speedAccuracy = 0;      // m/s
    std::optional<double> course;  // radians clockwise from north; absent when the source has none

    bool operator==(const Gps&) const = default;
};

struct Session {
    std::string driver;
    std::string track;
    std::string vehicle;
    std::string championship;
    std::string date;
    std::string time;
    std::vector<Lap> laps;          // in lap-number order
    std::vector<Channel> channels;  // GPS-derived first, then logged
    std::vector<Gps> gps;           // in time order

    bool operator==(const Session&) const = default;
};

// A channel's value at time t, or nothing: outside the samples, across a gap above 1.5 s, or next
// to a sample that is not finite. Binary search, then linear interpolation unless stepped.
std::optional<double> value_at(const std::vector<double>& times, const std::vector<double>& values,
                               bool stepped, double t);

}  // namespace nucleo::telemetry
