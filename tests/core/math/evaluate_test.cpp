// Evaluation of math channels on synthetic sessions: grids, resolution of names, cycles, units,
// lap breaks of lap integrals, the grid bound and channels whose names differ only in case.
#include <gtest/gtest.h>

#include <cmath>

#include "math/context.h"
#include "session_fixture.h"

namespace {

using namespace fixture;
using nucleo::math::evaluate;
using nucleo::math::Evaluation;

// Two adjoining laps that start at 10 s rather than 0, so a grid wrongly anchored at zero would
// show up.
Session laps_10_to_70() {
    Session s;
    s.laps = {lap(1, 10, 40), lap(2, 40, 70)};
    return s;
}

// Points into `e.channels`, so it is valid only while that evaluation lives. Null means the
// channel was not delivered, which happens when its formula failed.
const nucleo::telemetry::Channel* find(const Evaluation& e, const std::string& id) {
    for (const auto& c : e.channels) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// An empty string means that no error was recorded under this name.
std::string error_of(const Evaluation& e, const std::string& name) {
    for (const auto& [n, text] : e.errors) {
        if (n == name) return text;
    }
    return "";
}

TEST(MathEvaluate, GridSpansTheLapsAtTheChannelsFrequency) {
    // Zero, negative and NaN frequencies all fall back to 10 Hz, so the four cases give the same
    // grid: 60 s * 10 + 1 = 601 times, both ends included.
    for (double hz : {10.0, 0.0, -3.0, double(NAN)}) {
        auto e = evaluate({math("C", "3", hz)}, laps_10_to_70());
        ASSERT_EQ(e.channels.size(), 1u);
        const auto& c = e.channels[0];
        ASSERT_EQ(c.times.size(), 601u);
        EXPECT_EQ(c.times.front(), 10.0);
        EXPECT_EQ(c.times.back(), 70.0);
        // The exact comparison holds because each time is the start plus index / frequency; adding
        // up steps of 0.1 would let rounding errors grow along the grid.
        EXPECT_EQ(c.times[3], 10 + 3 / 10.0);
        EXPECT_EQ(c.values[300], 3.0);
        EXPECT_EQ(c.id, "math:C");
        EXPECT_FALSE(c.stepped);
    }
}

TEST(MathEvaluate, SessionWithoutLapsOrGpsHasOneTimeAtZero) {
    auto e = evaluate({math("C", "2 * 2")}, Session{});
    ASSERT_EQ(e.channels.size(), 1u);
    EXPECT_EQ(e.channels[0].times, std::vector<double>{0});
    EXPECT_EQ(e.channels[0].values, std::vector<double>{4});
}

// Division by zero gives NaN rather than infinity, and it is not an error: the channel is
// delivered with its unit and a full set of empty values.
TEST(MathEvaluate, DivisionByZeroIsAllNanAndStillDelivered) {
    Session s = laps_10_to_70();
    s.channels.push_back(channel("RPM", "rpm", {10, 70}, {9000, 9000}));
    auto e = evaluate({math("Zero", "\"RPM\" / 0", 1, "x")}, s);
    ASSERT_EQ(e.channels.size(), 1u);
    EXPECT_EQ(e.channels[0].id, "math:Zero");
    EXPECT_EQ(e.channels[0].unit, "x");
    for (double v : e.channels[0].values) EXPECT_TRUE(std::isnan(v));
}

TEST(MathEvaluate, FailuresArePerChannelWithTheirTexts) {
    Session s = laps_10_to_70();
    s.channels.push_back(channel("Speed", "km/h", {10, 70}, {36, 36}));
    // One failing formula does not stop the others. Both members of a cycle are reported, each
    // under its own name, and "speed" finds the session's "Speed" because names are matched
    // without regard to case.
    auto e = evaluate(
        {math("A", "\"B\" + 1"), math("B", "\"A\" * 2"), math("Missing", "\"Nope\" + 1"),
         math("Bad", "1 +"), math("Units", "\"Speed\"[bar]"), math("Ok", "\"speed\"[m/s]", 1)},
        s);
    EXPECT_EQ(error_of(e, "A"), "Ciclo: \"A\" depende de si mesmo");
    EXPECT_EQ(error_of(e, "B"), "Ciclo: \"B\" depende de si mesmo");
    EXPECT_EQ(error_of(e, "Missing"), "Esta sessão não tem o canal \"Nope\"");
    EXPECT_EQ(error_of(e, "Bad"), "Fórmula: Fórmula incompleta");
    EXPECT_EQ(error_of(e, "Units"), "Não dá para converter km/h em bar");
    ASSERT_EQ(e.channels.size(), 1u);
    EXPECT_DOUBLE_EQ(e.channels[0].values[0], 10.0);   // 36 km/h at 10 s
    EXPECT_TRUE(std::isnan(e.channels[0].values[5]));  // samples 60 s apart: a hole
}

TEST(MathEvaluate, IntegralsAndLapBreaks) {
    auto e =
        evaluate({math("I", "INTEG(1)"), math("L", "lap_integ(1)"), math("UsesL", "\"L\" * 1")},
                 laps_10_to_70());
    const auto* i = find(e, "math:I");
    const auto* l = find(e, "math:L");
    const auto* u = find(e, "math:UsesL");
    ASSERT_TRUE(i && l && u);
    // The integral already includes the current sample: the first value is 1 * 0.1 s, the third is
    // 0.3.
    EXPECT_NEAR(i->values[0], 0.1, 1e-12);
    EXPECT_NEAR(i->values[2], 0.3, 1e-12);
    // The lap-integral channel gets one NaN break at the second lap's start (40 s); the first
    // lap's start is the grid's first time and adds nothing.
    ASSERT_EQ(l->times.size(), 602u);
    // The break sits halfway between the grid times 39.9 and 40.0, so the times stay in increasing
    // order and no grid value is overwritten.
    EXPECT_NEAR(l->times[300], 39.95, 1e-9);
    EXPECT_TRUE(std::isnan(l->values[300]));
    // Index 299 is 39.9 s, the 300th sample of the first lap, hence 300 * 0.1 = 30. Index 301 is
    // 40.0 s, moved up one by the break, where the sum starts again at 0.1.
    EXPECT_NEAR(l->values[299], 30.0, 1e-9);
    EXPECT_NEAR(l->values[301], 0.1, 1e-12);
    // The cached series used by another formula has no break.
    ASSERT_EQ(u->times.size(), 601u);
    for (double v : u->values) EXPECT_FALSE(std::isnan(v));
    // The restart at 40 s is still there; only the NaN entry is missing, so the index is 300
    // rather than 301.
    EXPECT_NEAR(u->values[300], 0.1, 1e-12);
}

TEST(MathEvaluate, TwoLapStartsInOneGridStepGetTwoBreaksInTimeOrder) {
    Session s;
    // Laps 2 and 3 both start between the grid times 0.1 and 0.2. The grid from 0 to 1 s has 11
    // times, and the two breaks make 13.
    s.laps = {lap(1, 0, 0.12), lap(2, 0.12, 0.15), lap(3, 0.15, 1)};
    auto e = evaluate({math("L", "LAP_INTEG(1)")}, s);
    const auto& c = e.channels.at(0);
    ASSERT_EQ(c.times.size(), 13u);
    // 0.15 is halfway between 0.1 and 0.2, and 0.125 is halfway between 0.1 and that other break,
    // so the two breaks do not share a time.
    EXPECT_NEAR(c.times[2], 0.125, 1e-12);
    EXPECT_NEAR(c.times[3], 0.15, 1e-12);
    EXPECT_NEAR(c.times[4], 0.2, 1e-12);
    EXPECT_TRUE(std::isnan(c.values[2]) && std::isnan(c.values[3]));
    EXPECT_FALSE(std::isnan(c.values[4]));
}

TEST(MathEvaluate, AndWithZeroIsZeroWhereTheChannelHasAValue) {
    Session s = span(4);
    // The NaN in the middle is a hole in the channel. AND must pass it on as NaN and not answer 0
    // just because the other side is 0.
    s.channels.push_back(channel("x", "", {0, 1, 2}, {5, NAN, 7}));
    auto e = evaluate({math("A", "\"x\" AND 0", 1)}, s);
    const auto& v = e.channels.at(0).values;
    EXPECT_EQ(v[0], 0);
    EXPECT_TRUE(std::isnan(v[1]));
    EXPECT_EQ(v[2], 0);
    EXPECT_TRUE(std::isnan(v[3]));  // after the channel's last sample
}

TEST(MathEvaluate, SessionChannelHidesMathChannelOfTheSameName) {
    Session s = span(2);
    s.channels.push_back(channel("RPM", "", {0, 1, 2}, {100, 200, 300}));
    // The names match except for case. If the reference went to the math channel, "Twice" would be
    // 2 throughout; the session's own channel wins, and the hidden math channel is still delivered
    // under its id.
    auto e = evaluate({math("rpm", "1", 1), math("Twice", "\"RPM\" * 2", 1)}, s);
    EXPECT_EQ(find(e, "math:rpm")->values, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(find(e, "math:Twice")->values, (std::vector<double>{200, 400, 600}));
}

TEST(MathEvaluate, NamesDifferingOnlyInCaseAreEachComputedFromTheirOwnFormula) {
    auto e = evaluate(
        {math("Speed2", "1", 1), math("SPEED2", "2", 1), math("Ref", "\"speed2\" * 10", 1)},
        span(1));
    ASSERT_EQ(e.channels.size(), 3u);
    // The id keeps the spelling of the name, which is what tells the two channels apart.
    EXPECT_EQ(e.channels[0].id, "math:Speed2");
    EXPECT_EQ(e.channels[0].values, (std::vector<double>{1, 1}));
    EXPECT_EQ(e.channels[1].id, "math:SPEED2");
    EXPECT_EQ(e.channels[1].values, (std::vector<double>{2, 2}));
    // References by name resolve to the first of the two.
    EXPECT_EQ(e.channels[2].values, (std::vector<double>{10, 10}));
}

TEST(MathEvaluate, SlowMathChannelHasValuesOnlyAtItsOwnSampleTimes) {
    Session s = span(4);
    // At 0.5 Hz "Slow" has values at 0, 2 and 4 s only. On the 10 Hz grid these are indices 0, 20
    // and 40; the 2 s between them count as a hole and are not interpolated.
    auto e = evaluate({math("Slow", "SESSIONTIME()", 0.5), math("Fast", "\"Slow\"", 10)}, s);
    const auto* fast = find(e, "math:Fast");
    ASSERT_TRUE(fast);
    ASSERT_EQ(fast->values.size(), 41u);
    EXPECT_EQ(fast->values[0], 0);
    EXPECT_EQ(fast->values[20], 2);
    EXPECT_EQ(fast->values[40], 4);
    EXPECT_TRUE(std::isnan(fast->values[10]));
    EXPECT_TRUE(std::isnan(fast->values[1]));
}

TEST(MathEvaluate, GridBeyondTheBoundIsRefusedWithoutAllocatingIt) {
    // 60 s at 1e9 Hz would be 60 billion points, so the count has to be checked before any memory
    // is taken. The 25 Hz channel in the same call is unaffected.
    auto e = evaluate({math("Huge", "1", 1e9), math("Fine", "1", 25)}, laps_10_to_70());
    EXPECT_EQ(error_of(e, "Huge"),
              "Frequência alta demais para esta sessão: passaria de 4.000.000 pontos");
    ASSERT_EQ(e.channels.size(), 1u);
    Session broken = laps_10_to_70();
    // An infinite lap end makes the point count infinite at any frequency; the channel gets an
    // error instead of a grid.
    broken.laps.back().end = INFINITY;
    EXPECT_EQ(evaluate({math("Inf", "1")}, broken).errors.size(), 1u);
}

// Sums and products of many terms evaluate in a loop along the chain: 200,000 terms neither
// exhaust the stack when evaluated nor when the tree is dropped.
TEST(MathEvaluate, LongChainsEvaluateWithoutDeepRecursion) {
    Session s = laps_10_to_70();
    std::vector<double> t;
    // One sample for each second from 10 to 70, so every time of the 1 Hz grids falls on a sample
    // and no value is a hole.
    for (int i = 10; i <= 70; ++i) t.push_back(i);
    s.channels.push_back(channel("RPM", "rpm", t, std::vector<double>(t.size(), 2)));
    std::string soma = "\"RPM\"", alterna = "0", produto = "1";
    for (int i = 0; i < 200000; ++i) {
        soma += "+1";
        alterna += i % 2 ? "-\"RPM\"" : "+3";
        // Only 60 factors: 2 to the power 60 is exact in a double, while 200,000 factors of 2
        // would overflow to infinity.
        if (i < 60) produto += "*\"RPM\"";
    }
    auto e = evaluate(
        {math("Soma", soma, 1), math("Alterna", alterna, 1), math("Produto", produto, 1)}, s);
    EXPECT_TRUE(e.errors.empty()) << (e.errors.empty() ? "" : e.errors[0].second);
    const auto* a = find(e, "math:Soma");
    const auto* b = find(e, "math:Alterna");
    const auto* c = find(e, "math:Produto");
    ASSERT_TRUE(a && b && c);
    // 2 + 200,000 * 1 = 200,002. The alternating chain has 100,000 terms of +3 and 100,000 of -2,
    // which leaves 100,000.
    EXPECT_EQ(a->values[5], 200002.0);
    EXPECT_EQ(b->values[5], 100000.0);
    EXPECT_EQ(c->values[5], std::ldexp(1.0, 60));
}

TEST(MathEvaluate, ALaterErrorForTheSameNameReplacesTheEarlierOne) {
    // The first formula fails to parse and the second names an absent channel. Errors are kept one
    // per name, so only the later text remains.
    auto e = evaluate({math("X", "1 +"), math("X", "\"nada\"")}, span(1));
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].second, "Esta sessão não tem o canal \"nada\"");
}

}  // namespace

namespace {

// Equal value by value, NaN matching NaN.
bool same(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        // NaN is not equal to itself, so comparing the vectors directly would report a difference
        // at every hole.
        if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
    }
    return true;
}

// A channel sampled every second from `from` to `to`, rising by 10 a second from `base`.
Channel rising(double from, double to, double base) {
    std::vector<double> t, v;
    // The end is included: 10 to 70 gives 61 samples.
    for (double x = from; x <= to; x += 1) {
        t.push_back(x);
        v.push_back(base + 10 * (x - from));
    }
    return channel("RPM", "rpm", t, v);
}

// Channels of one frequency share a grid and columns are reused within and across calls: each
// channel still gets its own grid times and values, and a second call, on a shorter session,
// gives what a first call on it gives (no column keeps what an earlier one held).
TEST(MathEvaluate, SharedGridsAndReusedColumnsChangeNoResult) {
    Session s = laps_10_to_70();
    s.channels.push_back(rising(10, 70, 9000));
    // A and B run at 10 Hz and can share a grid; C at 4 Hz needs its own, with 60 * 4 + 1 = 241
    // times.
    const std::vector<nucleo::math::MathChannel> maths = {math("A", "\"RPM\" / 1000", 10),
                                                          math("B", "ROLL_AVG(\"RPM\", 3) + 1", 10),
                                                          math("C", "MEDIAN_FILT(\"RPM\", 2)", 4)};
    const Evaluation first = evaluate(maths, s);
    ASSERT_EQ(first.channels.size(), 3u);
    EXPECT_EQ(first.channels[0].times, first.channels[1].times);
    EXPECT_EQ(first.channels[0].times.size(), 601u);
    EXPECT_EQ(first.channels[2].times.size(), 241u);
    // The ramp at 40 s is 9,000 + 10 * 30 = 9,300. That time is index 300 at 10 Hz and index 120
    // at 4 Hz, so all three checks look at the same moment.
    EXPECT_DOUBLE_EQ(first.channels[0].values[300], 9.3);  // 9,300 rpm at 40 s
    EXPECT_DOUBLE_EQ(first.channels[1].values[300], 9301.0);
    EXPECT_DOUBLE_EQ(first.channels[2].values[120], 9300.0);

    Session shorter;
    shorter.laps = {lap(1, 0, 5)};
    shorter.channels.push_back(rising(0, 5, 1000));
    const Evaluation alone = evaluate(maths, shorter);
    (void)evaluate(maths, s);
    // The long session ran just before this, so any reused column comes back longer and holding
    // other values; whatever it kept would show as a difference from `alone`.
    const Evaluation after = evaluate(maths, shorter);
    ASSERT_EQ(after.channels.size(), alone.channels.size());
    for (std::size_t i = 0; i < after.channels.size(); ++i) {
        EXPECT_EQ(after.channels[i].times, alone.channels[i].times) << i;
        EXPECT_TRUE(same(after.channels[i].values, alone.channels[i].values)) << i;
    }
    // The opposite direction: after the short session, columns must grow again and still give the
    // values of the first call.
    const Evaluation again = evaluate(maths, s);
    for (std::size_t i = 0; i < again.channels.size(); ++i) {
        EXPECT_TRUE(same(again.channels[i].values, first.channels[i].values)) << i;
    }
}

}  // namespace
