// Every analysis operation answers the smallest inputs the application can send (empty lines and
// traces, a lap too short for a step, zero or negative steps, a single lap) with its natural empty
// result rather than a failure, and refuses every truncated request as unreadable without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "../trace/synthetic.h"
#include "align/aligner.h"
#include "codec/align.h"
#include "codec/session.h"
#include "codec/trace.h"

namespace {

using nucleo::trace::Trace;
using nucleo::wire::W;

// Writes the three parts of an aligner in their wire order: line, gates, apexes. The bare zero is
// the gate count, with no gates after it.
void empty_aligner(W& w) {
    nucleo::codec::put_trace(w, Trace{});
    w.u32(0);
    w.f64s(std::vector<double>{});
}

// Writes an analysis in wire order: GPS, origin flag, laps, traced lap numbers, traces. The zero
// flag means no origin follows, and the three zero counts stand for the three empty lists.
void empty_analysis(W& w) {
    synth::put_gps(w, {});
    w.u8(0);
    w.u32(0);
    w.u32(0);
    w.u32(0);
}

// Pairs an operation number with a function that writes its request, so each test can build the
// same bytes into a fresh buffer of its own.
struct Request {
    std::uint32_t op;
    std::function<void(W&)> write;
};

// The writers run after this function has returned, so they capture the traces by value; a
// reference to a local would dangle. Fields carry no names on the wire, so each writer must put
// them in the order its operation reads them.
std::vector<Request> smallest() {
    const Trace e;
    const Trace tiny = synth::straight(3);
    return {
        {20,
         [](W& w) {
             synth::put_gps(w, {});
             // An origin travels as a GPS list holding exactly one fix.
             synth::put_gps(w, {synth::kOrigin});
             w.f64(0);
             w.f64(0);
             w.u32(0);
         }},
        {21,
         [e](W& w) {
             nucleo::codec::put_trace(w, e);
             nucleo::codec::put_trace(w, e);
         }},
        {22,
         [tiny, e](W& w) {
             nucleo::codec::put_trace(w, tiny);
             nucleo::codec::put_trace(w, e);
         }},
        {23,
         [e](W& w) {
             nucleo::codec::put_trace(w, e);
             nucleo::codec::put_trace(w, e);
         }},
        {24, [tiny](W& w) { nucleo::codec::put_trace(w, tiny); }},
        {25,
         [](W& w) {
             w.u32(0);
             w.f64s(std::vector<double>{});
         }},
        {30,
         [](W& w) {
             nucleo::codec::put_gate(w, {});
             // The two lists differ in length on purpose, and the number after them is negative,
             // so the operation has to cope with both at once.
             w.f64s(std::vector<double>{0, 1});
             w.f64s(std::vector<double>{0});
             w.f64(-1);
         }},
        {31,
         [e](W& w) {
             w.u32(0);
             nucleo::codec::put_trace(w, e);
             w.f64(0);
             w.u32(0);
         }},
        {32,
         [e](W& w) {
             empty_analysis(w);
             nucleo::codec::put_trace(w, e);
         }},
        {33,
         [](W& w) {
             synth::put_gps(w, {});
             synth::put_gps(w, {synth::kOrigin});
             nucleo::codec::put_gate(w, {});
             w.f64(0);
             w.f64(0);
         }},
        {34,
         [](W& w) {
             w.u32(0);
             w.f64s(std::vector<double>{});
             // A negative value after two empty lists must still give an ordinary answer.
             w.f64(-5);
         }},
        {35,
         [](W& w) {
             empty_analysis(w);
             nucleo::codec::put_gate(w, {});
             w.f64(0);
             w.f64(0);
             w.u32(0);
         }},
        {36,
         [e](W& w) {
             nucleo::codec::put_trace(w, e);
             w.f64(0);
             w.f64(-1);
         }},
        {37,
         [tiny](W& w) {
             empty_aligner(w);
             nucleo::codec::put_trace(w, tiny);
         }},
        {38,
         [e](W& w) {
             empty_aligner(w);
             nucleo::codec::put_trace(w, e);
         }},
        {39,
         [tiny, e](W& w) {
             empty_aligner(w);
             nucleo::codec::put_trace(w, tiny);
             nucleo::codec::put_trace(w, e);
         }},
        {40,
         [tiny, e](W& w) {
             // The mirror of operation 39: there the second trace is empty, here the first, so
             // each side is tried without points.
             empty_aligner(w);
             nucleo::codec::put_trace(w, e);
             nucleo::codec::put_trace(w, tiny);
         }},
        {41,
         [e](W& w) {
             empty_aligner(w);
             nucleo::codec::put_trace(w, e);
         }},
        {42,
         [e](W& w) {
             empty_aligner(w);
             nucleo::codec::put_trace(w, e);
             w.f64s(std::vector<double>{});
         }},
        {43,
         [e](W& w) {
             empty_aligner(w);
             nucleo::codec::put_trace(w, e);
             w.f64s(std::vector<double>{});
         }},
        {44,
         [](W& w) {
             empty_aligner(w);
             empty_analysis(w);
         }},
        {45,
         [](W& w) {
             empty_aligner(w);
             empty_analysis(w);
             w.f64(0);
             w.f64(0);
         }},
        {46,
         [e, tiny](W& w) {
             empty_aligner(w);
             nucleo::codec::put_trace(w, e);
             nucleo::codec::put_trace(w, tiny);
             // The time difference is present, the lap's GPS is present but holds no fixes, and
             // the reference's GPS is absent. A present empty track differs from an absent one,
             // and both have to be accepted.
             w.opt_f64(0.5);
             w.u8(1);
             synth::put_gps(w, {});
             w.u8(0);
         }},
        {65, [](W& w) { w.u32(0); }},
        {67, [](W& w) { w.u32(0); }},
        {70,
         [e](W& w) {
             nucleo::codec::put_trace(w, e);
             w.u8(0);
         }},
        {71,
         [](W& w) {
             w.u32(0);
             w.u32(0);
             w.f64(0);
             w.f64(0);
         }},
        {72,
         [](W& w) {
             w.u32(0);
             w.u32(0);
         }},
        {73,
         [](W& w) {
             w.f64s(std::vector<double>{});
             w.f64(0);
             w.f64(0);
         }},
        {74,
         [](W& w) {
             w.f64s(std::vector<double>{});
             // The lowest 64-bit value has no positive counterpart, so negating it, or subtracting
             // one from it, would overflow a signed integer.
             w.i64(INT64_MIN);
             w.f64(0);
         }},
        {75,
         [](W& w) {
             w.u32(0);
             w.u32(0);
             w.f64(0);
             w.f64(0);
             w.f64(0);
             w.f64(0);
         }},
        {76,
         [e](W& w) {
             w.u32(0);
             w.u32(0);
             nucleo::codec::put_trace(w, e);
             w.f64(0);
             w.f64(0);
         }},
        {77,
         [](W& w) {
             w.i64(INT64_MIN);
             w.f64(-1);
         }},
    };
}

TEST(SmallestInputs, EveryOperationAnswersWithoutFailing) {
    for (const Request& q : smallest()) {
        SCOPED_TRACE(q.op);
        W w;
        q.write(w);
        // Only the status is checked here; the next test pins the actual values an aligner gives
        // for an empty line.
        EXPECT_TRUE(synth::call(q.op, w).ok());
    }
}

TEST(SmallestInputs, EmptyLineHasNoStationsAndMapsByDistance) {
    const nucleo::align::Aligner a = nucleo::align::Aligner::make(Trace{}, 10, 15);
    // Without gates there is nothing to match positions against, so every mapping falls back to
    // the trace's own distance. The reference lies 5 m to the side to show that its position has
    // no influence either.
    const Trace t = synth::straight(30);
    EXPECT_TRUE(a.gates.empty());
    EXPECT_TRUE(a.knots(t).empty());
    EXPECT_EQ(a.stations(t), t.distance);
    EXPECT_EQ(a.reference_distances(t, synth::straight(30, 0, 5)), t.distance);
    EXPECT_EQ(a.start_station(t), 0.0);
}

TEST(TruncatedRequests, AreUnreadableAtEveryLength) {
    const synth::Session s = synth::drive(synth::rounded_square(150, 20), 1);
    // A driven lap gives lists with real content. The result is dereferenced unchecked, so the
    // drive must yield a lap that can be traced.
    const Trace t = *Trace::from_gps(s.laps[0], s.gps, synth::kOrigin, 0, 0);
    std::vector<Request> full = smallest();
    // Operation 37 appears a second time, now with one gate, one apex and long traces, so that
    // cuts also fall inside list elements and not just between empty lists.
    full.push_back({37, [t](W& w) {
                        nucleo::codec::put_trace(w, t);
                        w.u32(1);
                        nucleo::codec::put_gate(w, {});
                        w.f64s(std::vector<double>{1});
                        nucleo::codec::put_trace(w, t);
                    }});
    for (const Request& q : full) {
        SCOPED_TRACE(q.op);
        W w;
        q.write(w);
        // Every field is fixed or counted, so a request cut anywhere is shorter than its fields:
        // only the unreadable-request failure 99/1 will do (not a success, not a fault 99/2).
        for (std::size_t n = 0; n < w.size(); n += (w.size() > 400 ? 97 : 1)) {
            // Requests up to 400 bytes are cut at every length, starting from no bytes at all.
            // Longer ones advance by 97 bytes to save time; 97 is one more than a multiple of 8,
            // so successive cuts still fall at different offsets within eight-byte values.
            SCOPED_TRACE(n);
            ZvBuffer b = zv_call(q.op, w.data(), n);
            // A failure reply holds a status byte, the domain at offset 1 and the code at offset
            // 5. The length is asserted first so that the reads below stay inside the buffer.
            ASSERT_GE(b.len, 13u);
            std::uint32_t domain = 0, code = 0;
            // The number starts at an odd offset, so it is copied out instead of being read
            // through a cast pointer, which could be misaligned.
            std::memcpy(&domain, b.ptr + 1, 4);
            std::memcpy(&code, b.ptr + 5, 4);
            EXPECT_EQ(b.ptr[0], 1);
            EXPECT_EQ(domain, 99u);
            EXPECT_EQ(code, 1u);
            zv_free(b);
        }
        // And the whole request is read.
        ZvBuffer b = zv_call(q.op, w.data(), w.size());
        // Status 0 is success. This shows that the failures above come from the cut and not from a
        // badly written request.
        EXPECT_EQ(b.ptr[0], 0);
        zv_free(b);
    }
}

TEST(MutatedRequests, NeverCrashTheCore) {
    // The fixed seed makes a failing round repeatable. The standard defines this generator's
    // output exactly but not that of the library's distributions, which is why plain remainders
    // are used below.
    std::mt19937 rng(7);
    const synth::Session s = synth::drive(synth::circle(60), 2);
    const Trace t = *Trace::from_gps(s.laps[0], s.gps, synth::kOrigin, 0, 0);
    const nucleo::align::Aligner a = nucleo::align::Aligner::make(t, 10, 15);
    // The bytes hold an aligner, two traces and a list of distances. Every operation called below
    // starts by reading a trace, which for an aligner is its line, so one buffer can serve them
    // all.
    W base;
    nucleo::codec::put_trace(base, a.line);
    nucleo::codec::put_gates(base, a.gates);
    base.f64s(a.apexes);
    nucleo::codec::put_trace(base, t);
    nucleo::codec::put_trace(base, t);
    base.f64s(std::vector<double>{100, 200, t.length()});
    std::vector<std::uint8_t> bytes(base.data(), base.data() + base.size());
    const std::uint8_t specials[] = {0x00, 0xFF, 0x7F, 0xF0, 0x80};
    for (int round = 0; round < 300; ++round) {
        // Each round starts again from the intact bytes, so damage does not accumulate. Up to four
        // bytes change, fewer when a position repeats or already holds the chosen value.
        std::vector<std::uint8_t> m = bytes;
        for (int k = 0; k < 4; ++k) {
            m[rng() % m.size()] = specials[rng() % 5];
        }
        for (std::uint32_t op : {37u, 38u, 39u, 40u, 41u, 42u, 43u, 46u, 24u, 21u, 22u, 70u}) {
            ZvBuffer b = zv_call(op, m.data(), m.size());
            // Success and failure are both acceptable for damaged input. The call only has to
            // return with at least a status byte, and the buffer goes back through zv_free either
            // way.
            ASSERT_GE(b.len, 1u);
            zv_free(b);
        }
    }
}

}  // namespace
