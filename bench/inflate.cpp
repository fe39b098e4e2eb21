// Inflate speed: our decoder (directly and as operation 1 through zv_call) beside zlib's
// uncompress and libdeflate, on the same compressed bytes. Two inputs: an XRK-like session file
// (binary records, GPS fixes and sample records, compressed as a dash would at level 6) and 8 MB of
// Portuguese-looking text. Throughput is counted in inflated bytes.
//
// Goals, each printed beside its yardstick in the same loop (x_yardstick, median ratio):
//   operation 1 through the bridge <= 1.0x zlib's uncompress (Op1VsZlib);
//   the decoder alone <= 1.5x libdeflate (DecoderVsLibdeflate).
// The same two in fresh processes (FreshOp1, FreshZlib), where the reply's pages are new.
// zlib and libdeflate are yardsticks only, linked nowhere else.
//
// Page faults on a large reply weigh as much as the decoding, so the run's context says which
// transparent-huge-page mode the machine is in ("always", "madvise" or "never", and its defrag
// setting): the figures of one mode say little about another.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_call.h"
#include "ffi/ffi.h"
#include "fixture.h"
#include "fresh.h"
#include "wire/wire.h"
#include "yardstick.h"
#include "zlib/zlib.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bracketed choice of a /sys/kernel/mm/transparent_hugepage setting, or "?" without one.
std::string thp_setting(const char* name) {
    std::ifstream f(std::string("/sys/kernel/mm/transparent_hugepage/") + name);
    std::string line;
    std::getline(f, line);
    const auto a = line.find('['), b = line.find(']');
    return a == std::string::npos || b == std::string::npos ? "?" : line.substr(a + 1, b - a - 1);
}

struct PageMode {
    PageMode() {
        const std::string mode =
            thp_setting("enabled") + " (defrag " + thp_setting("defrag") + ")";
        benchmark::AddCustomContext("transparent huge pages", mode);
    }
};
const PageMode kPageMode;
using core_call::request_of;

Bytes compress(const Bytes& in, int level) {
    uLongf n = compressBound(in.size());
    Bytes out(n);
    if (compress2(out.data(), &n, in.data(), in.size(), level) != Z_OK) {
        throw std::runtime_error("compress2");
    }
    out.resize(n);
    return out;
}

Bytes session_bytes() {
    fixture::Scenario s = fixture::basic_scenario(6, 60);
    return fixture::make_xrk(s);
}

Bytes text_bytes() {
    static const char* words[] = {"a ",  "volta ", "mais ",  "rápida ", "do ",        "piloto ",
                                  "na ", "curva ", "três, ", "com ",    "freio ",     "tardio. ",
                                  "O ",  "kart ",  "saiu ",  "de ",     "traseira\n", "sessão "};
    std::uint32_t s = 7;
    Bytes out;
    while (out.size() < (8u << 20)) {
        s = s * 1103515245u + 12345u;
        const char* w = words[(s >> 16) % 18];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    return out;
}

struct Input {
    Bytes plain;
    Bytes stream;
};

const Input& session_input() {
    static const Input in = [] {
        Input i;
        i.plain = session_bytes();
        i.stream = compress(i.plain, 6);
        return i;
    }();
    return in;
}

const Input& text_input() {
    static const Input in = [] {
        Input i;
        i.plain = text_bytes();
        i.stream = compress(i.plain, 6);
        return i;
    }();
    return in;
}

void ours(benchmark::State& state, const Input& in) {
    for (auto _ : state) {
        auto out = nucleo::zlib::inflate(in.stream);
        if (!out || out->size() != in.plain.size()) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.plain.size()));
    state.counters["ratio"] = static_cast<double>(in.plain.size()) / in.stream.size();
}

void op1(benchmark::State& state, const Input& in) {
    const Bytes req = request_of(in.stream);
    for (auto _ : state) {
        ZvBuffer r = zv_call(1, req.data(), req.size());
        if (r.ptr[0] != 0) state.SkipWithError("op 1 failed");
        zv_free(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.plain.size()));
}

void reference(benchmark::State& state, const Input& in) {
    Bytes out(in.plain.size());
    for (auto _ : state) {
        uLongf n = out.size();
        if (uncompress(out.data(), &n, in.stream.data(), in.stream.size()) != Z_OK) {
            state.SkipWithError("uncompress failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.plain.size()));
}

// One call of operation 1 on a request (u32 length + stream); the reply is released.
void call_op1(const Bytes& req) {
    ZvBuffer r = zv_call(1, req.data(), req.size());
    if (r.ptr[0] != 0) std::abort();
    zv_free(r);
}

void op1_vs_zlib(benchmark::State& state, const Input& in) {
    const Bytes req = request_of(in.stream);
    Bytes out(in.plain.size());
    yardstick::side_by_side(
        state, [&] { call_op1(req); },
        [&] {
            uLongf n = out.size();
            if (uncompress(out.data(), &n, in.stream.data(), in.stream.size()) != Z_OK) {
                std::abort();
            }
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.plain.size()));
}

// The decoder alone (into a new buffer, as operation 1 does) beside libdeflate's zlib decoder,
// which is told the output size and given a buffer of it.
void decoder_vs_libdeflate(benchmark::State& state, const Input& in) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes out(in.plain.size());
    yardstick::side_by_side(
        state,
        [&] {
            nucleo::wire::W w;
            if (nucleo::zlib::inflate_into(w, in.stream)) std::abort();
            benchmark::DoNotOptimize(w.data());
        },
        [&] {
            std::size_t n = 0;
            if (libdeflate_zlib_decompress(d, in.stream.data(), in.stream.size(), out.data(),
                                           out.size(), &n) != LIBDEFLATE_SUCCESS) {
                std::abort();
            }
        });
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.plain.size()));
}

// Fresh processes: the stream is written to a file once; each child reads it, then times one
// operation 1 (ours) or one uncompress into a new buffer of the right size (zlib's).
const std::string& stream_file(const char* name, const Input& in) {
    static std::map<std::string, std::string> files;
    auto& f = files[name];
    if (f.empty()) f = fresh::temp_file(std::string("velmora-bench-") + name + ".z", in.stream);
    return f;
}

const fresh::Register kFreshOp1("op1", [](const std::vector<std::string>& a) {
    return core_call::timed_call(1, fresh::read_request(a[0]));
});

const fresh::Register kFreshZlib("zlib", [](const std::vector<std::string>& a) {
    const Bytes stream = fresh::read_file(a[0]);
    const auto size = static_cast<uLongf>(std::stoull(a[1]));
    const auto t0 = fresh::start();
    auto* out = static_cast<Bytef*>(std::malloc(size));
    uLongf n = size;
    if (uncompress(out, &n, stream.data(), stream.size()) != Z_OK) std::abort();
    const double s = yardstick::seconds_since(t0);
    std::free(out);
    return s;
});

void fresh_pair(benchmark::State& state, const char* name, const Input& in) {
    const std::string& file = stream_file(name, in);
    std::vector<double> ours, yard, ratio, peak;
    for (auto _ : state) {
        const auto a = fresh::spawn("op1", {file});
        const auto b = fresh::spawn("zlib", {file, std::to_string(in.plain.size())});
        state.SetIterationTime(a.seconds);
        ours.push_back(a.seconds);
        yard.push_back(b.seconds);
        ratio.push_back(a.seconds / b.seconds);
        peak.push_back(a.peak_mib);
    }
    state.counters["ours_ms"] = yardstick::median(ours) * 1e3;
    state.counters["yardstick_ms"] = yardstick::median(yard) * 1e3;
    state.counters["x_yardstick"] = yardstick::median(ratio);
    state.counters["peak_MiB"] = yardstick::median(peak);
}

void BM_Text_Op1VsZlib(benchmark::State& s) { op1_vs_zlib(s, text_input()); }
void BM_Text_DecoderVsLibdeflate(benchmark::State& s) { decoder_vs_libdeflate(s, text_input()); }
void BM_Session_Op1VsZlib(benchmark::State& s) { op1_vs_zlib(s, session_input()); }
void BM_Session_DecoderVsLibdeflate(benchmark::State& s) {
    decoder_vs_libdeflate(s, session_input());
}
void BM_Text_FreshOp1VsZlib(benchmark::State& s) { fresh_pair(s, "text", text_input()); }

BENCHMARK(BM_Text_Op1VsZlib)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_DecoderVsLibdeflate)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Session_Op1VsZlib)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Session_DecoderVsLibdeflate)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_FreshOp1VsZlib)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_Session_Ours(benchmark::State& s) { ours(s, session_input()); }
void BM_Session_Op1(benchmark::State& s) { op1(s, session_input()); }
void BM_Session_ZlibUncompress(benchmark::State& s) { reference(s, session_input()); }
void BM_Text_Ours(benchmark::State& s) { ours(s, text_input()); }
void BM_Text_Op1(benchmark::State& s) { op1(s, text_input()); }
void BM_Text_ZlibUncompress(benchmark::State& s) { reference(s, text_input()); }

BENCHMARK(BM_Session_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Session_Op1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Session_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Op1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return fresh::main(argc, argv); }
