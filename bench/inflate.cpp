// Inflate speed: our decoder (directly and as operation 1 through zv_call) beside zlib's
// uncompress, on the same compressed bytes. Two inputs: an XRK-like session file (binary records,
// GPS fixes and sample records, compressed as a dash would at level 6) and Portuguese-looking text.
// Throughput is counted in inflated bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ffi/ffi.h"
#include "fixture.h"
#include "zlib/zlib.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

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
    Bytes req(4 + in.stream.size());
    const auto n = static_cast<std::uint32_t>(in.stream.size());
    std::memcpy(req.data(), &n, 4);
    std::memcpy(req.data() + 4, in.stream.data(), in.stream.size());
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

BENCHMARK_MAIN();
