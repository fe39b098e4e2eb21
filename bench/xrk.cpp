// Reading a long session: operation 10 on a synthetic 30-minute XRK file with 20 logged channels
// (three accelerometers at 1 kHz, the rest at 10-100 Hz) and 10 Hz GPS, and the same file as XRZ
// through operation 1 then 10. The file is made once by the fixture writer.
//
// Goals: operation 10 in a fresh process at most 0.3 s, with a peak resident size at most four
// times the file (FreshOp10: peak_x_file); the warm loop is the compute alone, the yardstick of
// what fresh memory adds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core_call.h"
#include "ffi/ffi.h"
#include "fixture.h"
#include "fresh.h"
#include "long_session.h"
#include "yardstick.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using bench_fixture::long_session;

using core_call::request_of;

void BM_Op10_ThirtyMinuteSession(benchmark::State& state) {
    const Bytes req = request_of(long_session());
    for (auto _ : state) {
        ZvBuffer r = zv_call(10, req.data(), req.size());
        if (r.ptr[0] != 0) state.SkipWithError("op 10 failed");
        zv_free(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * long_session().size()));
    state.counters["file_MB"] = static_cast<double>(long_session().size()) / 1e6;
}

void BM_Op1ThenOp10_ThirtyMinuteXrz(benchmark::State& state) {
    const Bytes req = request_of(fixture::make_xrz(long_session()));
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

// A fresh process reads the file (untimed), then times operation 10 on it; or, for the XRZ,
// operation 1 and then 10 on the inflated bytes as they came back.
const fresh::Register kFreshOp10("op10", [](const std::vector<std::string>& a) {
    return core_call::timed_call(10, request_of(fresh::read_file(a[0])));
});

const fresh::Register kFreshXrz("op1op10", [](const std::vector<std::string>& a) {
    return core_call::timed_inflate_and_read(request_of(fresh::read_file(a[0])));
});

void fresh_run(benchmark::State& state, const char* job, const Bytes& file, const char* name) {
    static std::string xrk_path, xrz_path;
    std::string& path = std::string(name) == "xrk" ? xrk_path : xrz_path;
    if (path.empty()) path = fresh::temp_file(std::string("velmora-bench-long.") + name, file);
    std::vector<double> secs, peak;
    for (auto _ : state) {
        const auto r = fresh::spawn(job, {path});
        state.SetIterationTime(r.seconds);
        secs.push_back(r.seconds);
        peak.push_back(r.peak_mib);
    }
    const double xrk_mib = static_cast<double>(long_session().size()) / (1 << 20);
    state.counters["ms"] = yardstick::median(secs) * 1e3;
    state.counters["peak_MiB"] = yardstick::median(peak);
    state.counters["peak_x_file"] = yardstick::median(peak) / xrk_mib;
    state.counters["file_MiB"] = xrk_mib;
}

void BM_FreshOp10_ThirtyMinuteSession(benchmark::State& state) {
    fresh_run(state, "op10", long_session(), "xrk");
}
void BM_FreshOp1ThenOp10_ThirtyMinuteXrz(benchmark::State& state) {
    static const Bytes xrz = fixture::make_xrz(long_session());
    fresh_run(state, "op1op10", xrz, "xrz");
}

// The reply's size beside the file's: the layout carries each sample as two f64 (time, value).
void BM_ReplySize(benchmark::State& state) {
    const Bytes req = request_of(long_session());
    std::size_t n = 0;
    for (auto _ : state) {
        ZvBuffer r = zv_call(10, req.data(), req.size());
        n = r.len;
        zv_free(r);
    }
    state.counters["reply_MiB"] = static_cast<double>(n) / (1 << 20);
    state.counters["reply_x_file"] = static_cast<double>(n) / long_session().size();
}

BENCHMARK(BM_Op10_ThirtyMinuteSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Op1ThenOp10_ThirtyMinuteXrz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshOp10_ThirtyMinuteSession)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshOp1ThenOp10_ThirtyMinuteXrz)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplySize)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return fresh::main(argc, argv); }
