// Reading a long session: operation 10 on a synthetic 30-minute XRK file with 20 logged channels
// (three accelerometers at 1 kHz, the rest at 10-100 Hz) and 10 Hz GPS, and the same file as XRZ
// through operation 1 then 10. The file is made once by the fixture writer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ffi/ffi.h"
#include "fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& long_session() {
    static const Bytes xrk = [] {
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

Bytes request(const Bytes& payload) {
    Bytes req(4 + payload.size());
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::memcpy(req.data(), &n, 4);
    std::memcpy(req.data() + 4, payload.data(), payload.size());
    return req;
}

void BM_Op10_ThirtyMinuteSession(benchmark::State& state) {
    const Bytes req = request(long_session());
    for (auto _ : state) {
        ZvBuffer r = zv_call(10, req.data(), req.size());
        if (r.ptr[0] != 0) state.SkipWithError("op 10 failed");
        zv_free(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * long_session().size()));
    state.counters["file_MB"] = static_cast<double>(long_session().size()) / 1e6;
}

void BM_Op1ThenOp10_ThirtyMinuteXrz(benchmark::State& state) {
    const Bytes req = request(fixture::make_xrz(long_session()));
    for (auto _ : state) {
        ZvBuffer r = zv_call(1, req.data(), req.size());
        if (r.ptr[0] != 0) state.SkipWithError("op 1 failed");
        // The inflated bytes as they came back, reused as op 10's request (u32 length + file).
        ZvBuffer s = zv_call(10, r.ptr + 1, r.len - 1);
        if (s.ptr[0] != 0) state.SkipWithError("op 10 failed");
        zv_free(s);
        zv_free(r);
    }
}

BENCHMARK(BM_Op10_ThirtyMinuteSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Op1ThenOp10_ThirtyMinuteXrz)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
