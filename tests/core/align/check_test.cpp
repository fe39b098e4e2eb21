// The delta check and its Portuguese diagnostics.
#include "align/check.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../trace/synthetic.h"
#include "codec/align.h"
#include "codec/trace.h"

namespace {

using nucleo::align::Aligner;
using nucleo::align::check;
using nucleo::align::Issue;
using nucleo::trace::Fix;
using nucleo::trace::Trace;

// Built once and shared by reference, since the tests only read it. The expected messages count
// 100 gates, so changing the length or either number passed to make changes those texts too.
const Aligner& straight_aligner() {
    static const Aligner a = Aligner::make(synth::straight(1000), 10, 15);
    return a;
}

// A trace along the 1000 m line whose distance grows with `slope` between x = 400 and 500, and
// which swings 20 m aside (out of the gates' reach) between x = from and x = to.
Trace along(double slope = 1, double from = -1, double to = -1, int end = 998) {
    // One point per metre at 20 m/s, both ends included, so the default end gives 999 points and a
    // lap of 998 / 20 = 49.9 s.
    Trace t;
    t.lap = {1, 0, end / 20.0, nucleo::trace::LapKind::timed};
    double d = 0;
    for (int x = 0; x <= end; ++x) {
        // Only the distance is stretched; x and time keep their even steps. With slope 1.3 the
        // hundred steps from x = 401 to 500 add 130 m instead of 100. The first point adds
        // nothing, so the distance starts at 0.
        if (x > 0) d += (x > 400 && x <= 500) ? slope : 1;
        t.distance.push_back(d);
        t.time.push_back(x / 20.0);
        t.x.push_back(x);
        // Both bounds are inclusive. The default -1 to -1 matches no x, because x starts at 0, and
        // leaves the trace straight.
        t.y.push_back(x >= from && x <= to ? 20 : 0);
    }
    return t;
}

// Each time is computed from its index instead of adding 1 / hz repeatedly, so rounding does not
// build up. The 1e-9 keeps a fix due exactly at the end: 10 Hz from -1 to 60 gives 611 fixes. The
// position is constant, as only the times vary here.
std::vector<Fix> fixes(double hz, double from, double to) {
    std::vector<Fix> g;
    for (int i = 0; from + i / hz <= to + 1e-9; ++i) g.push_back(synth::fix(from + i / hz, 45, 7));
    return g;
}

TEST(CheckTexts, NumbersAreFormattedWithTheDecimalComma) {
    EXPECT_EQ(nucleo::align::secs(0.64), "0,6 s");
    EXPECT_EQ(nucleo::align::signed_secs(-0.1234), "-0,123 s");
    EXPECT_EQ(nucleo::align::signed_secs(0.5), "+0,500 s");
    EXPECT_EQ(nucleo::align::pct(0.304), "30%");
    // The sign is dropped, so a stretch 25% too short reads like one 25% too long. The 0.75 row of
    // the stretch table relies on this.
    EXPECT_EQ(nucleo::align::pct(-0.25), "25%");
}

TEST(Check, LapThatIsTheReferenceWithCleanDataHasNoIssues) {
    const Trace t = along();
    EXPECT_TRUE(check(straight_aligner(), t, t, 0.0, fixes(10, -1, 60), fixes(10, -1, 60)).empty());
}

TEST(Check, MissedGatesTable) {
    // The first number of an expected issue is its level: 3 missed gates give level 1 and 21 give
    // level 2, while 2 missed gates stay unreported.
    struct Case {
        double from, to;
        std::vector<Issue> want;
    } cases[] = {
        {495, 525, {}},  // 2 missed of 100: gate 0 and the lap's end are pinned
        {495, 535, {{1, "o GPS não passou por 3 de 100 pontos de alinhamento"}}},
        {395, 615, {{2, "o GPS não passou por 21 de 100 pontos de alinhamento"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const Trace t = along(1, c.from, c.to);
        // The same trace is both lap and reference, yet a single issue without the reference
        // prefix is expected: a lap compared with itself is not reported twice.
        EXPECT_EQ(check(straight_aligner(), t, t, std::nullopt, std::nullopt, std::nullopt),
                  c.want);
    }
}

TEST(Check, StretchOfDifferentLengthTable) {
    const std::string tail = " de diferença no comprimento (GPS saltou ou traçado muito diferente)";
    // A stretch 20% too long is accepted, while 25% too short and 30% too long are reported, both
    // at level 1.
    struct Case {
        double slope;
        std::vector<Issue> want;
    } cases[] = {
        {1.2, {}},
        {1.3, {{1, "um trecho da volta tem 30%" + tail}}},
        {0.75, {{1, "um trecho da volta tem 25%" + tail}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slope);
        const Trace t = along(c.slope);
        // Lap and reference are identical, so the reported difference can only come from comparing
        // the lap's distance with the aligner's line.
        EXPECT_EQ(check(straight_aligner(), t, t, std::nullopt, std::nullopt, std::nullopt),
                  c.want);
    }
}

TEST(Check, GpsHoleOfSixTenthsIsReportedAndFiveTenthsIsNot) {
    const Trace t = along();  // lap from 0 to 49.9 s
    auto gps = fixes(10, -1, 60);
    std::vector<Fix> hole5, hole6;
    for (const Fix& f : gps) {
        // Fixes come every 0.1 s. This drops 20.1 to 20.4 and leaves 0.5 s between 20.0 and 20.5;
        // the next line also drops 20.5, leaving 0.6 s. The limits fall between sample times, so
        // rounding cannot change which fixes go.
        if (!(f.t > 20.01 && f.t < 20.49)) hole5.push_back(f);
        if (!(f.t > 20.01 && f.t < 20.59)) hole6.push_back(f);
    }
    EXPECT_TRUE(check(straight_aligner(), t, t, std::nullopt, hole5, std::nullopt).empty());
    const auto issues = check(straight_aligner(), t, t, std::nullopt, hole6, std::nullopt);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0], (Issue{1, "o GPS ficou 0,6 s sem sinal nesta volta"}));
}

TEST(Check, ReferenceIssuesCarryTheirPrefix) {
    const Trace t = along();
    // Only the reference swings aside, with the same bounds as the level 1 row of the gate table,
    // so the single issue must come from it.
    const Trace r = along(1, 495, 535);
    const auto issues = check(straight_aligner(), t, r, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].text, "Referência: o GPS não passou por 3 de 100 pontos de alinhamento");
}

TEST(Check, EndOfLapToleranceFollowsTheGpsRate) {
    // A lap that is its own reference ends with a delta of 0, so the whole 0.04 s given to check
    // is disagreement. It lies under the 10 Hz tolerance and over the 25 Hz one.
    const Trace t = along();
    const std::string text =
        "no fim da volta o delta dá +0,000 s, mas pelos tempos do aparelho a diferença é "
        "+0,040 s: as voltas foram medidas em linhas de chegada diferentes";
    // 10 Hz: tolerance 0.05 s.
    EXPECT_TRUE(check(straight_aligner(), t, t, 0.04, fixes(10, -1, 60), std::nullopt).empty());
    // 25 Hz: tolerance stays 0.02 s.
    const auto issues = check(straight_aligner(), t, t, 0.04, fixes(25, -1, 60), std::nullopt);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0], (Issue{1, text}));
}

TEST(Check, LargestGapAndIntervalEdges) {
    using nucleo::align::interval;
    using nucleo::align::largest_gap;
    const std::vector<Fix> g{synth::fix(0, 0, 0), synth::fix(1, 0, 0), synth::fix(3, 0, 0),
                             synth::fix(3.5, 0, 0)};
    EXPECT_EQ(largest_gap(g, 0.5, 3.2), std::optional<double>(2.0));
    // No fix lies inside this window. The gap from 1 to 3 counts only for the part within it, 2.5
    // - 1.5 = 1.0.
    EXPECT_EQ(largest_gap(g, 1.5, 2.5), std::optional<double>(1.0));
    EXPECT_EQ(largest_gap(g, 4, 5), std::nullopt);    // every fix before the start
    EXPECT_EQ(largest_gap(g, -2, -1), std::nullopt);  // ends before the first fix
    EXPECT_EQ(largest_gap(std::span(g).first(1), 0, 9), std::nullopt);
    EXPECT_EQ(interval(std::nullopt), 0.0);
    // Two fixes give a single difference, which is too few for an interval; the answer is 0, the
    // same as without GPS.
    EXPECT_EQ(interval(std::vector<Fix>(g.begin(), g.begin() + 2)), 0.0);
    EXPECT_EQ(interval(g), 1.0);  // differences 1, 2, 0.5 → sorted 0.5, 1, 2
}

TEST(CheckOp, RepliesLevelAndTextPerIssue) {
    const Trace t = along(1, 395, 615);
    const Aligner& a = straight_aligner();
    // Fields are positional: line, gates and apexes of the aligner, then lap, reference, optional
    // time difference and the two optional GPS tracks.
    nucleo::wire::W w;
    nucleo::codec::put_trace(w, a.line);
    nucleo::codec::put_gates(w, a.gates);
    w.f64s(a.apexes);
    nucleo::codec::put_trace(w, t);
    nucleo::codec::put_trace(w, t);
    w.opt_f64(std::nullopt);
    // A zero byte marks an absent GPS track, and nothing follows it. The lap's flag comes first,
    // then the reference's.
    w.u8(0);
    w.u8(0);
    const synth::Reply r = synth::call(46, w);
    ASSERT_TRUE(r.ok());
    auto in = r.reader();
    // The reply starts with the number of issues; each one is a level byte followed by its text.
    ASSERT_EQ(in.u32(), 1u);
    EXPECT_EQ(in.u8(), 2);
    EXPECT_EQ(in.str(), "o GPS não passou por 21 de 100 pontos de alinhamento");
}

}  // namespace
