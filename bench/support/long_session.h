// The long session of the session-reading benchmarks, made once by the fixture writer: a
// synthetic 30-minute XRK file with 30 laps (out, 28 timed, in), 10 Hz GPS and 20 logged
// channels: three accelerometers at 1 kHz with 4-byte samples, the rest at 10-100 Hz.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"

namespace bench_fixture {

inline const std::vector<std::uint8_t>& long_session() {
    static const std::vector<std::uint8_t> xrk = [] {
        fixture::Scenario s;
        for (int i = 0; i < 30; ++i) {
            s.laps.push_back({i == 0    ? fixture::LapKind::out
                              : i == 29 ? fixture::LapKind::in
                                        : fixture::LapKind::timed,
                              60});
        }
        s.gps_hz = 10;
        for (std::uint16_t c = 0; c < 20; ++c) {
            fixture::ChannelDef d;
            d.index = c;
            d.short_name = "Ch" + std::to_string(c);
            d.long_name = "Channel " + std::to_string(c);
            if (c < 3) {  // accelerometers, 1 kHz, 4-byte samples
                d.size = 4;
                d.format = 0;
                d.unit = 3;
                d.interval_us = 1000;
                s.channels.push_back(
                    {d, [c](double t) { return 1000 * std::sin(t * (c + 1)); }, 500});
            } else {
                d.size = 2;
                d.format = c % 2 ? 20 : 0;
                d.interval_us = c < 10 ? 10000 : 100000;
                s.channels.push_back({d, [c](double t) { return 100 + c + 10 * std::cos(t); }, 50});
            }
        }
        return fixture::make_xrk(s);
    }();
    return xrk;
}

}  // namespace bench_fixture
