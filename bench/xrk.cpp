// Reading a long session: operation 10 on a synthetic 30-minute XRK file with 20 logged channels
// (three accelerometers at 1 kHz, the rest at 10-100 Hz) and 10 Hz GPS, and the same file as XRZ
// through operation 1 then 10. The file is made once by the fixture writer.
//
// Goals: operation 10 in a fresh process at most 0.3 s (ms), and what the read holds at its peak
// (cost_MiB: the peak beyond what the process held at the call, plus the file it was given) at
// most the reply plus the file (goal_MiB; over_goal_MiB is the cost beyond it, 0 or less when
// met). Four times the file, as this goal once was, cannot be met by any reader: the reply alone
// is 4.3 times the file here (BM_ReplySize), each 2- or 4-byte sample becoming two doubles. The
// program's own code, mapped in from its files on first use, is not memory the read holds; it is
// shown apart (code_MiB) and not counted in the cost. The warm loop is the compute alone, the
// yardstick of what fresh memory adds.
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

// A fresh process reads the file straight into a request (untimed), then times operation 10 on
// it; or, for the XRZ, operation 1 and then 10 on the inflated bytes as they came back.
const fresh::Register kFreshOp10("op10", [](const std::vector<std::string>& a) {
    return core_call::timed_call(10, fresh::read_request(a[0]));
});

const fresh::Register kFreshXrz("op1op10", [](const std::vector<std::string>& a) {
    return core_call::timed_inflate_and_read(fresh::read_request(a[0]));
});

// The reply of operation 10 on the long session, in MiB.
double reply_mib() {
    static const double mib = [] {
        const Bytes req = request_of(long_session());
        ZvBuffer r = zv_call(10, req.data(), req.size());
        const double m = static_cast<double>(r.len) / (1 << 20);
        zv_free(r);
        return m;
    }();
    return mib;
}

void fresh_run(benchmark::State& state, const char* job, const Bytes& file, const char* name) {
    static std::string xrk_path, xrz_path;
    std::string& path = std::string(name) == "xrk" ? xrk_path : xrz_path;
    if (path.empty()) path = fresh::temp_file(std::string("velmora-bench-long.") + name, file);
    std::vector<double> secs, peak, held, code;
    for (auto _ : state) {
        const auto r = fresh::spawn(job, {path});
        state.SetIterationTime(r.seconds);
        secs.push_back(r.seconds);
        peak.push_back(r.peak_mib);
        held.push_back(r.start_mib);
        code.push_back(r.mapped_mib);
    }
    const double xrk_mib = static_cast<double>(long_session().size()) / (1 << 20);
    // The job holds its input (the file given to the first operation) at the call.
    const double input_mib = static_cast<double>(file.size()) / (1 << 20);
    const double cost =
        yardstick::median(peak) - yardstick::median(held) + input_mib - yardstick::median(code);
    const double goal = reply_mib() + xrk_mib;
    state.counters["ms"] = yardstick::median(secs) * 1e3;
    state.counters["peak_MiB"] = yardstick::median(peak);
    state.counters["held_at_call_MiB"] = yardstick::median(held);
    state.counters["code_MiB"] = yardstick::median(code);
    state.counters["cost_MiB"] = cost;
    state.counters["reply_MiB"] = reply_mib();
    state.counters["file_MiB"] = xrk_mib;
    state.counters["goal_MiB"] = goal;
    state.counters["over_goal_MiB"] = cost - goal;
    state.counters["cost_x_file"] = cost / xrk_mib;
    state.counters["goal_x_file"] = goal / xrk_mib;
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
