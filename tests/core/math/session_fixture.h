// Small synthetic sessions for evaluation tests: laps, a channel on chosen times, GPS fixes that
// only fix the span.
#pragma once

#include <string>
#include <vector>

#include "math/context.h"
#include "telemetry/session.h"

namespace fixture {

using nucleo::math::MathChannel;
using nucleo::telemetry::Channel;
using nucleo::telemetry::Lap;
using nucleo::telemetry::Session;

inline Lap lap(std::int64_t number, double start, double end) {
    Lap l;
    l.number = number;
    l.start = start;
    l.end = end;
    return l;
}

inline Channel channel(const std::string& name, const std::string& unit, std::vector<double> times,
                       std::vector<double> values) {
    return Channel::make(name, name, unit, std::move(times), std::move(values));
}

// A session without laps whose GPS fixes span [0, last]: at 1 Hz its grid is 0, 1, …, last.
inline Session span(double last) {
    Session s;
    nucleo::telemetry::Gps a;
    nucleo::telemetry::Gps b;
    b.t = last;
    s.gps = {a, b};
    return s;
}

inline MathChannel math(const std::string& name, const std::string& formula, double hz = 10,
                        const std::string& unit = "") {
    return MathChannel{name, formula, unit, hz, "", ""};
}

}  // namespace fixture
