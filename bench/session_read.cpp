// The application's read of a long session file: XRKReader::read of a synthetic 30-minute XRZ
// (the same session as the xrk benchmark: 20 logged channels, three of them at 1 kHz, 10 Hz GPS),
// in a fresh process as a user meets it when opening a session. Beside it, in the same run, the
// core's part alone (operation 1 then 10, in a fresh process): what the application adds on top
// is reading the file, and decoding the reply into its records. The yardstick is the same read in
// this process (in_process_ms), where the memory it touches is already there.
//
// Goals (FreshRead): XRKReader::read in a fresh process at most 0.3 s (ms), and its peak resident
// size at most what the process held before it (base_MiB) plus the reply and the file
// (goal_MiB = base + reply + file; over_goal_MiB is the peak beyond that, 0 or less when met).
// Part of the peak is no memory the read holds: the program's own code and libraries that the
// read is the first to run, mapped in from their files (code_MiB; a program that has read a
// session before holds them already). data_over_goal_MiB is the peak beyond the goal without
// them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core_call.h"
#include "ffi/ffi.h"
#include "fixture.h"
#include "fresh.h"
#include "long_session.h"
#include "session/XRKReader.h"
#include "yardstick.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using bench_fixture::long_session;

const fresh::Register kRead("read", [](const std::vector<std::string>& a) {
    const QString path = QString::fromStdString(a[0]);
    const auto t0 = fresh::start();
    const zavora::XRKSession s = zavora::XRKReader::read(path);
    const double secs = yardstick::seconds_since(t0);
    if (s.channels.size() < 20) std::abort();
    return secs;
});

// The second of two reads in one process: a user opening one session after another, where what
// the allocator kept from the first read decides how much memory is fresh again.
const fresh::Register kReadAgain("read-again", [](const std::vector<std::string>& a) {
    const QString path = QString::fromStdString(a[0]);
    { const zavora::XRKSession first = zavora::XRKReader::read(path); }
    const auto t0 = fresh::start();
    const zavora::XRKSession s = zavora::XRKReader::read(path);
    const double secs = yardstick::seconds_since(t0);
    if (s.channels.size() < 20) std::abort();
    return secs;
});

// A fresh process that does nothing: its peak is what the program itself holds.
const fresh::Register kBase("base", [](const std::vector<std::string>&) {
    (void)fresh::start();
    return 0.0;
});

const fresh::Register kCore("core", [](const std::vector<std::string>& a) {
    return core_call::timed_inflate_and_read(fresh::read_request(a[0]));
});

void BM_FreshRead_ThirtyMinuteXrz(benchmark::State& state) {
    static const std::string path =
        fresh::temp_file("velmora-bench-leitura.xrz", fixture::make_xrz(long_session()));
    const QString qpath = QString::fromStdString(path);
    std::vector<double> ours, core, warm, peak, base, code;
    for (auto _ : state) {
        const auto a = fresh::spawn("read", {path});
        const auto b = fresh::spawn("core", {path});
        const auto c = fresh::spawn("base", {});
        const auto t0 = std::chrono::steady_clock::now();
        const zavora::XRKSession s = zavora::XRKReader::read(qpath);
        warm.push_back(yardstick::seconds_since(t0));
        if (s.channels.size() < 20) state.SkipWithError("read failed");
        state.SetIterationTime(a.seconds);
        ours.push_back(a.seconds);
        core.push_back(b.seconds);
        peak.push_back(a.peak_mib);
        code.push_back(a.mapped_mib);
        base.push_back(c.peak_mib);
    }
    // The reply of operation 10 on the same session, as the core hands it back.
    const Bytes req = core_call::request_of(long_session());
    ZvBuffer r = zv_call(10, req.data(), req.size());
    const double reply_mib = static_cast<double>(r.len) / (1 << 20);
    zv_free(r);
    const double file_mib = static_cast<double>(long_session().size()) / (1 << 20);
    const double goal = yardstick::median(base) + reply_mib + file_mib;
    state.counters["ms"] = yardstick::median(ours) * 1e3;
    state.counters["in_process_ms"] = yardstick::median(warm) * 1e3;
    state.counters["core_alone_ms"] = yardstick::median(core) * 1e3;
    state.counters["peak_MiB"] = yardstick::median(peak);
    state.counters["base_MiB"] = yardstick::median(base);
    state.counters["reply_MiB"] = reply_mib;
    state.counters["file_MiB"] = file_mib;
    state.counters["goal_MiB"] = goal;
    state.counters["over_goal_MiB"] = yardstick::median(peak) - goal;
    state.counters["code_MiB"] = yardstick::median(code);
    state.counters["data_over_goal_MiB"] = yardstick::median(peak) - yardstick::median(code) - goal;
}
void BM_SecondRead_ThirtyMinuteXrz(benchmark::State& state) {
    static const std::string path =
        fresh::temp_file("velmora-bench-leitura.xrz", fixture::make_xrz(long_session()));
    std::vector<double> secs, peak;
    for (auto _ : state) {
        const auto a = fresh::spawn("read-again", {path});
        state.SetIterationTime(a.seconds);
        secs.push_back(a.seconds);
        peak.push_back(a.peak_mib);
    }
    state.counters["ms"] = yardstick::median(secs) * 1e3;
    state.counters["peak_MiB"] = yardstick::median(peak);
}
BENCHMARK(BM_SecondRead_ThirtyMinuteXrz)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FreshRead_ThirtyMinuteXrz)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return fresh::main(argc, argv); }
