// Bounded work per call. Each request here is a few kilobytes that used to make one call build
// hundreds of megabytes or run for seconds (fixes spread over thousands of kilometres, laps that
// repeat, channels at high frequency, passes and sectors by the billion). Each is answered within
// its bound: with the lap's natural empty result where one exists, else with the analysis limit
// failure (domain 4, code 1) and its Portuguese text. The largest real cases still pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../trace/synthetic.h"
#include "codec/align.h"
#include "codec/session.h"
#include "codec/trace.h"
#include "ffi/fail.h"
#include "telemetry/session.h"

namespace {

using nucleo::trace::Fix;
using nucleo::trace::Lap;
using nucleo::trace::LapKind;
using nucleo::trace::Trace;
using nucleo::wire::W;

const std::string kTracados =
    "Sessão longa demais para analisar: as voltas passariam de 2.000 km "
    "de traçado";
const std::string kFixes =
    "Sessão longa demais para analisar: as voltas passariam de "
    "10.000.000 pontos de GPS";

std::string mensagem(const synth::Reply& r) {
    std::uint32_t n = r.u32(9);
    return std::string(reinterpret_cast<const char*>(r.bytes.data()) + 13, n);
}

void limite(const synth::Reply& r, const std::string& texto) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.domain(), nucleo::ffi::kDomainAnalysis);
    EXPECT_EQ(r.code(), 1u);
    EXPECT_EQ(mensagem(r), texto);
}

// `n` fixes one second apart on a straight line north from the origin, `metres` long in all.
std::vector<Fix> reta(int n, double metres) {
    std::vector<Fix> out;
    for (int i = 0; i < n; ++i) {
        const double y = metres * i / (n - 1);
        out.push_back(
            synth::fix(i, synth::kLat0 + y / nucleo::trace::kMetresPerDegree, synth::kLon0));
    }
    return out;
}

std::vector<Lap> voltas(int n, double start, double end) {
    std::vector<Lap> out;
    for (int i = 0; i < n; ++i) out.push_back({i + 1, start, end, LapKind::timed});
    return out;
}

synth::Reply tracados(const std::vector<Fix>& gps, const std::vector<Lap>& laps) {
    W w;
    synth::put_gps(w, gps);
    synth::put_gps(w, {synth::kOrigin});
    w.f64(0);
    w.f64(0);
    nucleo::codec::put_laps(w, laps);
    return synth::call(20, w);
}

// Traced laps of an analysis record: every lap traced, each with an empty trace of its lap.
void analise(W& w, const std::vector<Fix>& gps, const std::vector<Lap>& laps) {
    synth::put_gps(w, gps);
    w.u8(1);
    synth::put_gps(w, {synth::kOrigin});
    nucleo::codec::put_laps(w, laps);
    w.u32(static_cast<std::uint32_t>(laps.size()));
    for (const Lap& l : laps) w.i64(l.number);
    std::vector<Trace> ts;
    for (const Lap& l : laps) ts.push_back(Trace{l, {}, {}, {}, {}});
    nucleo::codec::put_traces(w, ts);
}

// Op 20: ten fixes from the equator to 40° north, one lap over them: one point per metre would
// be 4.4 million points (141 MB). No kart lap is that long: the lap has no trace.
TEST(LimitesDeTracado, TenFixesOverThousandsOfKilometresGiveNoTrace) {
    std::vector<Fix> gps;
    for (int i = 0; i < 10; ++i) gps.push_back(synth::fix(i, 4.0 * i, synth::kLon0));
    const synth::Reply r = tracados(gps, voltas(3, 0, 9));
    ASSERT_TRUE(r.ok());
    EXPECT_LT(r.bytes.size(), 64u);
    auto in = r.reader();
    ASSERT_EQ(in.u32(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(in.u8(), 0);
}

// The longest lap traced: 99 km still gets its trace, 101 km none.
TEST(LimitesDeTracado, ALapTraceEndsAtAHundredKilometres) {
    for (const auto& [metros, tem] : {std::pair{99'000.0, true}, std::pair{101'000.0, false}}) {
        SCOPED_TRACE(metros);
        const synth::Reply r = tracados(reta(100, metros), voltas(1, 0, 99));
        ASSERT_TRUE(r.ok());
        auto in = r.reader();
        ASSERT_EQ(in.u32(), 1u);
        ASSERT_EQ(in.u8(), tem ? 1 : 0);
        if (tem) {
            EXPECT_EQ(nucleo::codec::get_trace(in).distance.size(), 99'001u);
        }
    }
}

// Laps of 90 km each: 22 of them (1,980 km) are traced, 23 (2,070 km) pass the bound of one call
// and fail it as a whole instead of building 66 MB and more.
TEST(LimitesDeTracado, LapsThatTogetherPassTwoThousandKilometresFailTheCall) {
    const std::vector<Fix> gps = reta(91, 90'000);
    const synth::Reply ok = tracados(gps, voltas(22, 0, 90));
    ASSERT_TRUE(ok.ok());
    limite(tracados(gps, voltas(23, 0, 90)), kTracados);
    limite(tracados(gps, voltas(100'000, 0, 90)), kTracados);
}

// Laps whose windows read the same fixes over and over: 2,000 laps over 6,000 fixes (all in one
// place, so no lap has a trace) would read 12 million fixes.
TEST(LimitesDeTracado, LapWindowsPastTenMillionFixesFailTheCall) {
    std::vector<Fix> gps;
    for (int i = 0; i < 6000; ++i) gps.push_back(synth::fix(i * 0.1, synth::kLat0, synth::kLon0));
    const synth::Reply ok = tracados(gps, voltas(1600, 0, 600));
    ASSERT_TRUE(ok.ok());
    limite(tracados(gps, voltas(2000, 0, 600)), kFixes);
}

// Ops 45 and 32 build traces of the analysis record's laps through the same helper.
TEST(LimitesDeTracado, AlignedLapsAndTheSessionLineHaveTheSameBound) {
    const std::vector<Fix> gps = reta(91, 90'000);
    for (int n : {22, 23}) {
        SCOPED_TRACE(n);
        W a;
        nucleo::codec::put_trace(a, Trace{});
        a.u32(0);
        a.f64s(std::vector<double>{});
        analise(a, gps, voltas(n, 0, 90));
        a.f64(0);
        a.f64(0);
        const synth::Reply r45 = synth::call(45, a);
        // The session line widens each lap by 3 s on both sides: the same 90 km.
        W b;
        analise(b, gps, voltas(n, 3, 87));
        nucleo::codec::put_trace(b, synth::straight(100));
        const synth::Reply r32 = synth::call(32, b);
        if (n == 22) {
            EXPECT_TRUE(r45.ok());
            EXPECT_TRUE(r32.ok());
        } else {
            limite(r45, kTracados);
            limite(r32, kTracados);
        }
    }
}

// Op 31: the application asks for 2 passes; a request for 4,294,967,295 would run for hours.
TEST(LimitesDaLinhaMedia, PassesAreBoundedAtSixteen) {
    const Trace a = synth::straight(200, 0, 1), b = synth::straight(200, 0, -1);
    const Trace seed = synth::straight(200);
    for (std::uint32_t passes : {2u, 16u, 17u, 4'294'967'295u}) {
        SCOPED_TRACE(passes);
        W w;
        nucleo::codec::put_traces(w, std::vector<Trace>{a, b});
        nucleo::codec::put_trace(w, seed);
        w.f64(10);
        w.u32(passes);
        const synth::Reply r = synth::call(31, w);
        if (passes <= 16) {
            EXPECT_TRUE(r.ok());
        } else {
            limite(r, "Passadas demais para a linha média: o limite é de 16");
        }
    }
}

// Op 31: a seed of 30 points spread over 5,000 km was laid out again every metre after each pass
// (5 million points); past the longest lap the line is laid out as its first point alone.
TEST(LimitesDaLinhaMedia, ASeedSpreadOverThousandsOfKilometresIsNotLaidOutEveryMetre) {
    Trace seed;
    seed.lap = {1, 0, 30, LapKind::timed};
    for (int i = 0; i < 30; ++i) {
        seed.distance.push_back(i * 172'000.0);
        seed.time.push_back(i);
        seed.x.push_back(i * 172'000.0);
        seed.y.push_back(0);
    }
    Trace a = seed, b = seed;
    for (double& y : a.y) y = 1;
    for (double& y : b.y) y = -1;
    W w;
    nucleo::codec::put_traces(w, std::vector<Trace>{a, b});
    nucleo::codec::put_trace(w, seed);
    w.f64(10);
    w.u32(1);
    const synth::Reply r = synth::call(31, w);
    ASSERT_TRUE(r.ok());
    EXPECT_LT(r.bytes.size(), 1024u);
}

// Op 52 (and 57 through it): each channel is bounded at 4,000,000 points; together the channels
// of one evaluation are bounded at 8,000,000. Three channels of 3,000,001 points: two are
// computed, the third gets the bound's text.
nucleo::telemetry::Session longa() {
    nucleo::telemetry::Session s;
    s.laps = {{1, 0, 3000, nucleo::telemetry::LapKind::timed}};
    return s;
}

void canais(W& w, int n, double hz) {
    w.u32(static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; ++i) {
        w.str("C" + std::to_string(i));
        w.str("1");
        w.str("");
        w.f64(hz);
        w.str("");
        w.str("");
    }
}

TEST(LimitesDeCanais, ChannelsOfOneEvaluationAreBoundedTogether) {
    W w;
    canais(w, 3, 1000);
    nucleo::codec::put_session(w, longa());
    const synth::Reply r = synth::call(52, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    const auto chans = nucleo::codec::get_channels(in);
    ASSERT_EQ(chans.size(), 2u);
    for (const auto& c : chans) EXPECT_EQ(c.times.size(), 3'000'001u);
    ASSERT_EQ(in.u32(), 1u);
    EXPECT_EQ(in.str(), "C2");
    EXPECT_EQ(in.str(),
              "Canais matemáticos demais para esta sessão: juntos passariam de "
              "8.000.000 pontos");
    EXPECT_TRUE(in.ok());
}

TEST(LimitesDeCanais, CatalogChannelsShareTheBound) {
    W w;
    canais(w, 3, 1000);
    nucleo::codec::put_session(w, longa());
    const synth::Reply r = synth::call(57, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    std::size_t pontos = 0;
    for (const auto& c : nucleo::codec::get_channels(in)) pontos += c.times.size();
    EXPECT_LE(pontos, 8'000'000u);
    EXPECT_GT(pontos, 0u);
}

// Op 66: the rolling lap tried every start sector of every lap pair, building each candidate
// anew: 60,000 sectors took seconds. No track has more than 1,000 sectors.
void voltas_com_setores(W& w, int laps, std::size_t sectors) {
    w.u32(static_cast<std::uint32_t>(laps));
    for (int i = 0; i < laps; ++i) {
        w.i64(i + 1);
        w.f64(static_cast<double>(sectors) - i);
        w.u8(1);
        w.f64s(std::vector<double>(sectors, 1.0 - 0.01 * i));
        w.u8(0);
    }
}

TEST(LimitesDeSetores, RollingLapIsBoundedAtAThousandSectors) {
    W ok;
    voltas_com_setores(ok, 3, 1000);
    EXPECT_TRUE(synth::call(66, ok).ok());
    W muitos;
    voltas_com_setores(muitos, 2, 60'000);
    limite(synth::call(66, muitos), "Setores demais para a volta rolante: o limite é de 1.000");
    // The report and the deviations stay linear and are not bounded.
    EXPECT_TRUE(synth::call(65, muitos).ok());
    EXPECT_TRUE(synth::call(67, muitos).ok());
}

}  // namespace
