// SHA-256 of 64 MiB: ours (SHA extensions when the processor has them), our portable
// compression alone, and OpenSSL's.
#include "banco/sha256/sha256.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

// Built once, on the first call, and shared by the three benchmarks. Each calls it before its
// loop, so filling the buffer is never timed.
const std::vector<std::uint8_t>& dados() {
    static const std::vector<std::uint8_t> d = [] {
        std::vector<std::uint8_t> v(64u << 20);
        std::uint32_t x = 12345;
        for (auto& b : v) {
            x = x * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of a generator modulo 2^32 repeat quickly:
            // the lowest byte would cycle every 256 steps.
            b = static_cast<std::uint8_t>(x >> 24);
        }
        return v;
    }();
    return d;
}

void Sha256Velmora(benchmark::State& state) {
    const auto& d = dados();
    for (auto _ : state) benchmark::DoNotOptimize(nucleo::banco::sha256::digest(d));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

void Sha256Portable(benchmark::State& state) {
    const auto& d = dados();
    for (auto _ : state) {
        // SHA-256's initial state, set again in each iteration because the compression updates it
        // in place.
        std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        // Whole blocks only, with no padding block: 67108864 / 64 = 1048576, no remainder. The
        // result is therefore not the digest of the data, though the work is nearly the same.
        nucleo::banco::sha256::blocos_portavel(h, d.data(), d.size() / 64);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

void Sha256OpenSSL(benchmark::State& state) {
    const auto& d = dados();
    for (auto _ : state) {
        unsigned char out[32];
        unsigned int n = 0;
        EVP_Digest(d.data(), d.size(), out, &n, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    // Total bytes over all iterations, from which the library reports throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

}  // namespace

BENCHMARK(Sha256Velmora)->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
