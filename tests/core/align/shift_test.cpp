// Session shift, lap shifts and aligned laps, directly and through operations 44 and 45.
#include "align/shift.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../trace/synthetic.h"
#include "codec/align.h"
#include "codec/session.h"
#include "codec/trace.h"

namespace {

using nucleo::align::Aligner;
using nucleo::align::Analysis;
using nucleo::align::LineGrid;
using nucleo::trace::LapKind;
using nucleo::trace::Trace;

// The aligner's line and the driven sessions both come from this path, so a session without an
// offset lies on the line.
const synth::Path& square() {
    static const synth::Path p = synth::rounded_square(150, 20);
    return p;
}

// Built once, because every test here uses it. It is const, and a test that needs different gates
// takes a copy.
const Aligner& square_aligner() {
    static const Aligner a = Aligner::make(synth::trace_of(square()), 10, 15);
    return a;
}

// A session of `laps` laps of the square with its GPS off by (dx, dy), as the analysis would
// hold it.
Analysis session(int laps, double dx, double dy, LapKind kind = LapKind::timed) {
    synth::Session s = synth::drive(square(), laps, 20, 10, dx, dy);
    Analysis a;
    a.origin = synth::kOrigin;
    a.gps = s.gps;
    // The kind is set before the laps are copied and traced, so the lap list and the traces agree
    // on it.
    for (auto& lap : s.laps) lap.kind = kind;
    a.laps = s.laps;
    for (const auto& lap : a.laps) {
        // The number and the trace are added together, so entry i of one list belongs to entry i
        // of the other. A lap that gives no trace is in neither but stays in the lap list.
        if (auto t = Trace::from_gps(lap, a.gps, synth::kOrigin, 0, 0)) {
            a.traced.push_back(lap.number);
            a.traces.push_back(*t);
        }
    }
    return a;
}

// The origin is written only after a flag of 1. The order is the one operations 44 and 45 read,
// straight after the aligner.
void put_analysis(nucleo::wire::W& w, const Analysis& a) {
    synth::put_gps(w, a.gps);
    w.u8(a.origin ? 1 : 0);
    if (a.origin) synth::put_gps(w, {*a.origin});
    nucleo::codec::put_laps(w, a.laps);
    w.len(a.traced.size());
    for (auto n : a.traced) w.i64(n);
    nucleo::codec::put_traces(w, a.traces);
}

void put_aligner(nucleo::wire::W& w, const Aligner& a) {
    nucleo::codec::put_trace(w, a.line);
    nucleo::codec::put_gates(w, a.gates);
    w.f64s(a.apexes);
}

TEST(Shift, LapsMovedByThreeAndMinusTwoGiveTheShiftBack) {
    const Analysis a = session(3, 3, -2);
    nucleo::wire::W w;
    put_aligner(w, square_aligner());
    put_analysis(w, a);
    const synth::Reply r = synth::call(44, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    // The shift is the correction to add to the GPS and not its error, so an offset of (3, -2)
    // comes back as (-3, 2).
    EXPECT_NEAR(in.f64(), -3, 0.1);
    EXPECT_NEAR(in.f64(), 2, 0.1);
}

TEST(Shift, LapsOnTheLineGiveNoShift) {
    const auto s = nucleo::align::session_shift(square_aligner(), session(2, 0, 0));
    EXPECT_NEAR(s.first, 0, 1e-3);
    EXPECT_NEAR(s.second, 0, 1e-3);
}

TEST(Shift, SessionWithoutTimedLapsHasNoShiftAndNoLapEntries) {
    // These laps do have traces, and their GPS is off by (3, -2). They are ignored only because
    // their kind is not timed.
    const Analysis a = session(2, 3, -2, LapKind::out);
    EXPECT_EQ(nucleo::align::session_shift(square_aligner(), a), (nucleo::align::Shift{0, 0}));
    EXPECT_TRUE(nucleo::align::lap_shifts(square_aligner().line, a, 0, 0).empty());
    EXPECT_EQ(nucleo::align::session_shift(square_aligner(), Analysis{}),
              (nucleo::align::Shift{0, 0}));
}

TEST(Shift, FitFarFromTheLineKeepsItsStart) {
    // The trace lies 300 m from the line, beyond the grid's reach, so no point finds a partner and
    // nothing can move the fit away from its start.
    const Trace far = synth::trace_of(square(), 20, 0, 300);
    const LineGrid grid(square_aligner().line);
    // fit takes a list of pointers to traces, and the address of this one pointer serves as a list
    // of length one.
    const Trace* one = &far;
    const auto f = nucleo::align::fit(std::span(&one, 1), grid, 1, 2);
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, (nucleo::align::Shift{1, 2}));
    // Nothing can correct the start here either, so the result would be a shift of 40 m. That is
    // too large, and no fit is returned.
    EXPECT_FALSE(nucleo::align::fit(std::span(&one, 1), grid, 40, 0));
}

TEST(Shift, LapEntryIsWeightedByItsDisagreement) {
    const Analysis a = session(2, 0, 0);
    // Session shift 0.5 m off the lap's own fit (0, 0): weight 0.2 keeps most of the session's.
    const auto shifts = nucleo::align::lap_shifts(square_aligner().line, a, 0.5, 0);
    ASSERT_EQ(shifts.size(), 2u);
    // The lap's own fit is 0 and gets weight 0.2, so the entry is 0.5 - 0.1 = 0.4. Entries are
    // looked up by lap number.
    EXPECT_NEAR(shifts.at(1).first, 0.5 - 0.2 * 0.5, 0.01);
    // 16 m off: no entry.
    EXPECT_TRUE(nucleo::align::lap_shifts(square_aligner().line, a, 16, 0).empty());
}

TEST(LineGrid, KeysWrapAndFarOrInvalidQueriesFindNothing) {
    const LineGrid grid(square_aligner().line);
    EXPECT_FALSE(grid.nearest(1e300, -1e300));
    EXPECT_FALSE(grid.nearest(NAN, NAN));
    EXPECT_EQ(LineGrid::cell(NAN), 0);
    // Converting a double beyond the integer range is undefined in C++, so cell has to clamp it.
    // NaN becomes 0 for the same reason.
    EXPECT_EQ(LineGrid::cell(1e300), INT64_MAX);
    // The product exceeds 64 bits. Unsigned arithmetic wraps by definition, where the signed
    // product would be undefined.
    EXPECT_EQ(LineGrid::key(INT64_MAX, 1), std::uint64_t(INT64_MAX) * 100003u + 1u);
    const auto hit = grid.nearest(0.3, -95.2);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, std::hypot(0.3 - hit->x, -95.2 - hit->y), 1e-12);
    EXPECT_NEAR(hit->ny, 1, 1e-9);  // left of an east-going straight is north
    // The grid is built from a line without points and must still answer a query with nothing.
    const Trace empty;
    EXPECT_FALSE(LineGrid(empty).nearest(0, 0));
}

TEST(AlignedLaps, ShiftedSessionIsRecutAtTheFinishAndLaidOnTheLine) {
    const Analysis a = session(3, 3, -2);
    nucleo::wire::W w;
    put_aligner(w, square_aligner());
    put_analysis(w, a);
    // This is the correction that operation 44 finds for the same session, so the result should
    // lie on the line.
    w.f64(-3);
    w.f64(2);
    const synth::Reply r = synth::call(45, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    const auto traces = nucleo::codec::get_traces(in);
    ASSERT_EQ(traces.size(), 3u);
    const LineGrid grid(square_aligner().line);
    for (const Trace& t : traces) {
        EXPECT_NEAR(t.length(), square().length, 2.0);
        // Every fiftieth point is enough to show that the whole lap follows the line.
        for (std::size_t i = 0; i < t.x.size(); i += 50) {
            const auto hit = grid.nearest(t.x[i], t.y[i]);
            ASSERT_TRUE(hit);
            EXPECT_LT(hit->distance, 0.5);
        }
    }
}

TEST(AlignedLaps, OnlyTracedLapNumbersAndOriginMatter) {
    Analysis a = session(3, 0, 0);
    // The analysis still holds all three traces and laps, so the single result shows that the
    // traced numbers decide which laps are returned.
    a.traced = {2};
    const auto one = nucleo::align::aligned_laps(square_aligner(), a, 0, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].lap.number, 2);
    a.origin.reset();
    EXPECT_TRUE(nucleo::align::aligned_laps(square_aligner(), a, 0, 0).empty());
}

TEST(AlignedLaps, WithoutAFinishGateTheRecordedBoundariesStay) {
    Analysis a = session(2, 0, 0);
    // The recorded starts are moved 0.3 s off the finish, so cutting at a gate would visibly
    // change them.
    for (auto& lap : a.laps) lap.start += 0.3;
    Aligner no_finish = square_aligner();
    // The first gate is the finish. The others remain, so the test shows that laps are not cut at
    // just any gate.
    no_finish.gates.erase(no_finish.gates.begin());
    const auto out = nucleo::align::aligned_laps(no_finish, a, 0, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].lap, a.laps[0]);
}

}  // namespace
