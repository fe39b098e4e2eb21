// Lap selection with the reference successor, lap colours and their delayed save on the fake
// clock, ignored laps, the zoom range and sector zoom, and the conversions between session time
// and the chart axis.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <cmath>

#include "../qt_print.h"
#include "ModelHelpers.h"
#include "analysis/LapColors.h"

using namespace zavora;
using namespace zavora::test;
using namespace std::chrono_literals;

namespace {

using Kind = XRKLap::Kind;

// Opening the session shows laps 2 and 4, the two fastest timed ones, and lap 3 is added at the
// end. Hiding lap 2 passes the reference to lap 4, 0.3 s slower, rather than to lap 3 at 0.6 s.
// The order of the remaining laps does not change, and the hidden lap gives up its colour slot.
TEST(ReferenceSuccessor, HidingTheReferencePicksTheFastestOtherShownLap) {
    Model m;
    // Lap 2 is the best; laps 3 (+0.6 s) and 4 (+0.3 s) are shown beside it.
    m->show(squareData({{Kind::out, 0},
                        {Kind::timed, 0},
                        {Kind::timed, 0.6},
                        {Kind::timed, 0.3},
                        {Kind::in, 0}}),
            std::nullopt);
    m->toggle({0, 3});
    ASSERT_EQ(m->selected(), (LapKeys{{0, 2}, {0, 4}, {0, 3}}));
    m->toggle({0, 2});
    EXPECT_EQ(m->reference(), (LapKey{0, 4}));
    EXPECT_EQ(m->selected(), (LapKeys{{0, 4}, {0, 3}}));
    EXPECT_FALSE(m->colorIndex().contains({0, 2}));
}

// The selection never becomes empty here. With lap 2 alone on screen, hiding it brings back lap 4,
// which was not shown, because it is the fastest of the others. A session with a single lap has no
// successor, so the toggle changes nothing.
TEST(ReferenceSuccessor, TheOnlyShownLapGivesWayToTheFastestOtherLapOfItsSession) {
    Model m;
    m->show(squareData({{Kind::out, 0},
                        {Kind::timed, 0},
                        {Kind::timed, 0.6},
                        {Kind::timed, 0.3},
                        {Kind::in, 0}}),
            std::nullopt);
    m->toggle({0, 4});
    ASSERT_EQ(m->selected(), (LapKeys{{0, 2}}));
    m->toggle({0, 2});
    EXPECT_EQ(m->reference(), (LapKey{0, 4}));
    EXPECT_EQ(m->selected(), (LapKeys{{0, 4}}));
    EXPECT_TRUE(m->colorIndex().contains({0, 4}));

    Model single;
    single->show(squareData({{Kind::timed, 0}}), std::nullopt);
    const auto before = single->selected();
    single->toggle({0, 1});
    EXPECT_EQ(single->selected(), before);
    EXPECT_EQ(single->reference(), (LapKey{0, 1}));
}

// The kind of lap is compared before its time: lap 3 takes over although the out lap is 2 s
// shorter and the in lap 1.5 s shorter. The key {7, 1} belongs to no session and must not be
// picked.
TEST(ReferenceSuccessor, ATimedLapBeatsAFasterOutLap) {
    Model m;
    m->show(squareData({{Kind::out, -1.0}, {Kind::timed, 0}, {Kind::timed, 1.0}, {Kind::in, -0.5}}),
            std::nullopt);
    m->setSelected({{0, 2}, {0, 1}, {0, 4}, {0, 3}, {7, 1}});
    m->setReference({0, 2});
    m->toggle({0, 2});
    EXPECT_EQ(m->reference(), (LapKey{0, 3}));
    // Among laps of the same kind the shorter wins: two out/in laps.
    m->setSelected({{0, 3}, {0, 1}, {0, 4}});
    // Only the out lap (-1.0 s) and the in lap (-0.5 s) are left, so time decides and lap 1 wins.
    m->toggle({0, 3});
    EXPECT_EQ(m->reference(), (LapKey{0, 1}));
}

// A palette slot belongs to a shown lap and is freed on hiding, while a colour the user picked
// stays with the lap and is there when it is shown again. Toggling lap 2 twice as ignored undoes
// it, which leaves lap 4.
TEST(LapSelection, ShowingAndHidingLaps) {
    Model m;
    m->show(squareData({{Kind::out, 0}, {Kind::timed, 0}, {Kind::timed, 0.5}, {Kind::in, 0}}),
            std::nullopt);
    m->setColor({0, 3}, QStringLiteral("#123456"));
    m->toggle({0, 3});
    EXPECT_FALSE(m->selected().contains(LapKey{0, 3}));
    EXPECT_FALSE(m->colorIndex().contains({0, 3}));
    EXPECT_EQ(m->liveColors().value({0, 3}), QStringLiteral("#123456"));
    m->toggle({4, 1});  // a key of no session: shown in the list, drawn nowhere
    EXPECT_TRUE(m->selected().contains(LapKey{4, 1}));
    EXPECT_EQ(m->reference(), (LapKey{0, 2}));
    m->toggleIgnored({0, 2});
    m->toggleIgnored({0, 4});
    m->toggleIgnored({0, 2});
    EXPECT_EQ(m->ignored(), (LapKeySet{{0, 4}}));
}

// A screen hands over the key it holds, often a reference into `selected()` itself, which the
// operation replaces on its way: the lap it hides is still the one asked for at the end (its
// colour slot goes with it), and the reference moves on only when it was the one hidden.
TEST(LapSelection, HidingALapByAKeyHeldInTheSelectionItself) {
    struct Case {
        const char* name;
        int index;  // into selected() at the moment of the call
        LapKey hidden;
        LapKeys after;
        LapKey reference;
    } const cases[] = {
        {"the last shown lap", 2, {0, 3}, {{0, 2}, {0, 4}}, {0, 2}},
        {"a lap between others", 1, {0, 4}, {{0, 2}, {0, 3}}, {0, 2}},
        {"the reference", 0, {0, 2}, {{0, 4}, {0, 3}}, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        m->show(squareData({{Kind::out, 0},
                            {Kind::timed, 0},
                            {Kind::timed, 0.6},
                            {Kind::timed, 0.3},
                            {Kind::in, 0}}),
                std::nullopt);
        m->toggle({0, 3});
        ASSERT_EQ(m->selected(), (LapKeys{{0, 2}, {0, 4}, {0, 3}}));
        ASSERT_EQ(m->colorIndex().size(), 3);
        // With {2, 4, 3} shown and index 1 passed, the key is lap 4. Read again after the removal,
        // the same place would hold lap 3, and the wrong colour slot would be freed. For index 2
        // the place would no longer exist.
        m->toggle(m->selected()[c.index]);
        EXPECT_EQ(m->selected(), c.after);
        EXPECT_EQ(m->reference(), c.reference);
        EXPECT_FALSE(m->colorIndex().contains(c.hidden));
        EXPECT_EQ(m->colorIndex().size(), 2);
    }
}

// Index 13 lands on palette entry 1 because it is taken modulo the palette's size, and a lap
// without an index falls back to entry 0. A picked colour goes before the palette until it is
// cleared with `nullopt`. A pick for a key of no open session is ignored.
TEST(LapColours, PaletteIndexModuloAndCustomColours) {
    Model m;
    m->show(squareData({{Kind::timed, 0}, {Kind::timed, 0.5}}), std::nullopt);
    ColorIndices indices;
    indices.insert({0, 1}, 13);
    m->setColorIndex(indices);
    EXPECT_EQ(m->colorHex({0, 1}), LapColors::all().at(1));
    EXPECT_EQ(m->colorHex({0, 2}), LapColors::all().at(0));
    m->setColor({0, 2}, QStringLiteral("#ABCDEF"));
    EXPECT_EQ(m->colorHex({0, 2}), QStringLiteral("#ABCDEF"));
    m->setColor({0, 2}, std::nullopt);
    EXPECT_EQ(m->colorHex({0, 2}), LapColors::all().at(0));
    m->setColor({3, 1}, QStringLiteral("#ABCDEF"));
    EXPECT_FALSE(m->liveColors().contains({3, 1}));
}

// The tag is written before `show`, and lap 2 of that row turns up as key {0, 2}. A lap without a
// tag, or a key whose session is not open, has no custom colour.
TEST(LapColours, StoredColoursComeFromTheLibraryTags) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    const DatabaseEntry e = row("1", "a.xrk");
    lib.db->setLapColor(e.id(), 2, QStringLiteral("#00FF00"));
    m->show(squareData({{Kind::timed, 0}, {Kind::timed, 0.5}}), e);
    EXPECT_EQ(m->customColor({0, 2}), QStringLiteral("#00FF00"));
    EXPECT_FALSE(m->customColor({0, 1}));
    EXPECT_FALSE(m->customColor({1, 2}));
}

// Each pick starts the 400 ms wait again. The picks fall at 0, 100 and 200 ms, so the write is due
// at 600: at 599 nothing is stored, and 1 ms later only the third colour is. The screen does not
// wait, as `liveColors` has the new colour at once.
TEST(ColourSaves, ThreePicksWriteOnlyTheLastFourHundredMillisecondsLater) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    const DatabaseEntry e = row("1", "a.xrk");
    m->show(squareData({{Kind::timed, 0}, {Kind::timed, 0.5}}), e);
    QSignalSpy saved(lib.db.get(), &SessionDatabase::persisted);
    m->setColor({0, 2}, QStringLiteral("#111111"));
    m.clock.advance(100ms);
    m->setColor({0, 2}, QStringLiteral("#222222"));
    m.clock.advance(100ms);
    m->setColor({0, 2}, QStringLiteral("#333333"));
    EXPECT_EQ(m->liveColors().value({0, 2}), QStringLiteral("#333333"));
    // The pending save is keyed by the row's id and the lap number, so a later pick for the same
    // lap replaces the earlier one instead of adding another.
    EXPECT_EQ(m->pendingSaveKeys(), QStringList{e.id() + "#2"});
    m.clock.advance(399ms);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(storedColor(*lib.db, e.id(), 2));
    m.clock.advance(1ms);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(storedColor(*lib.db, e.id(), 2), QStringLiteral("#333333"));
    EXPECT_FALSE(m->hasPendingSaves());
    EXPECT_EQ(m->liveColors().value({0, 2}), QStringLiteral("#333333"));
    // Long enough for any timer left from the first two picks to fire, which would raise the
    // count.
    m.clock.advance(5s);
    EXPECT_EQ(saved.count(), 1);
}

// Clearing is not delayed. It removes the stored green at once and also cancels the waiting pick,
// which would otherwise write #444444 at 400 ms and bring a colour back. The clock is moved well
// past that point to show that it does not.
TEST(ColourSaves, AClearRightAfterAPickWritesTheClearAtOnceAndThePickNever) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    const DatabaseEntry e = row("1", "a.xrk");
    lib.db->setLapColor(e.id(), 2, QStringLiteral("#00FF00"));
    m->show(squareData({{Kind::timed, 0}, {Kind::timed, 0.5}}), e);
    m->setColor({0, 2}, QStringLiteral("#444444"));
    m.clock.advance(50ms);
    m->setColor({0, 2}, std::nullopt);
    EXPECT_FALSE(storedColor(*lib.db, e.id(), 2));
    EXPECT_FALSE(m->hasPendingSaves());
    m.clock.advance(1s);
    EXPECT_FALSE(storedColor(*lib.db, e.id(), 2));
}

// With no library row there is nowhere to store the tag, so no timer may be started either.
TEST(ColourSaves, AColourWithoutALibraryRowLivesOnlyInTheAnalysis) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    m->show(squareData({{Kind::timed, 0}, {Kind::timed, 0.5}}), std::nullopt);
    m->setColor({0, 2}, QStringLiteral("#444444"));
    EXPECT_EQ(m->colorHex({0, 2}), QStringLiteral("#444444"));
    EXPECT_FALSE(m->hasPendingSaves());
    EXPECT_EQ(m.clock.pending(), 0u);
}

// A stretch that runs over an end is moved inside with its width kept: 980 to 1100 is 120 wide and
// becomes 880 to 1000. Reversed ends are swapped. A stretch that covers practically the whole
// axis, such as 0 to 999.5 of 1000, counts as no zoom, and so does one with an end that is not
// finite.
TEST(ZoomRange, ClampedStretchTable) {
    struct Case {
        double a, b;
        std::optional<AxisRange> range;
    };
    const Case cases[] = {
        {10, 5, AxisRange{5, 10}},
        {980, 1100, AxisRange{880, 1000}},
        {-30, 20, AxisRange{0, 50}},
        {0, 999.5, std::nullopt},
        {0, 998.9, AxisRange{0, 998.9}},
        {std::nan(""), 20, std::nullopt},
        {-std::numeric_limits<double>::infinity(), 20, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnalysisState::clampedRange(c.a, c.b, 1000), c.range) << c.a << " " << c.b;
}

// With nothing open the axis is 0 to 1, so it never has zero width. On the time axis the longest
// shown lap sets the upper end, on the distance axis the length of the reference. Setting a range
// wider than the axis clears the zoom.
TEST(ZoomRange, FullRangeOfWholeLaps) {
    Model m;
    EXPECT_EQ(m->fullRange(true), (AxisRange{0, 1}));
    EXPECT_EQ(m->fullRange(false), (AxisRange{0, 1}));
    m->show(squareData({{Kind::timed, 0}, {Kind::timed, 2.0}}), std::nullopt);
    const auto shown = m->shownLaps();
    double longest = 0;
    for (const auto& [k, t] : shown) longest = std::max(longest, t->time.back());
    EXPECT_EQ(m->fullRange(true).upper, longest);
    EXPECT_EQ(m->fullRange(false).upper, m->trace(*m->reference())->length());
    m->setRange(100, 40, false);
    EXPECT_EQ(m->range(), (AxisRange{40, 100}));
    m->setRange(0, 1e6, false);
    EXPECT_FALSE(m->range());
}

// A sector that crosses the line has its start after its end, and the chart can show only one side
// of it. The longer piece is taken: 1150 to 40 on a lap of 1200 has 50 before the line and 40
// after, 1180 to 60 has 20 and 60. On a tie, 100 against 100, the piece before the line wins.
TEST(SectorZoom, StretchOfWrappingSectors) {
    EXPECT_EQ(AnalysisState::sectorStretch({0, "", 1150, 40, 1200}), (AxisRange{1150, 1200}));
    EXPECT_EQ(AnalysisState::sectorStretch({0, "", 1180, 60, 1200}), (AxisRange{0, 60}));
    EXPECT_EQ(AnalysisState::sectorStretch({0, "", 1100, 100, 1200}), (AxisRange{1100, 1200}));
    EXPECT_EQ(AnalysisState::sectorStretch({0, "", 300, 700, 1200}), (AxisRange{300, 700}));
}

// Clicking another sector moves the zoom, and only a second click on the sector in focus clears
// both the range and the focus.
TEST(SectorZoom, ClickingASectorZoomsAndASecondClickZoomsOut) {
    Model m;
    m->show(squareData({{Kind::out, 0}, {Kind::timed, 0}, {Kind::timed, 0.5}, {Kind::in, 0}}),
            std::nullopt);
    ASSERT_GE(m->segments().size(), 2);
    const AnalysisSegment s0 = m->segments()[0];
    m->zoom(0, {0, 2}, false);
    ASSERT_TRUE(m->range());
    EXPECT_EQ(m->focus(), (SectorFocus{0, true}));
    const AxisRange stretch = AnalysisState::sectorStretch(s0);
    EXPECT_NEAR(m->range()->upper - m->range()->lower, stretch.upper - stretch.lower, 1e-9);
    m->zoom(1, {0, 2}, false);
    EXPECT_EQ(m->focus(), (SectorFocus{1, true}));
    m->zoom(1, {0, 2}, false);
    EXPECT_FALSE(m->range());
    EXPECT_FALSE(m->focus());
    // A lap not shown is shown first; on the time axis the stretch becomes times on the reference.
    m->zoom(0, {0, 1}, true);
    EXPECT_TRUE(m->selected().contains(LapKey{0, 1}));
    ASSERT_TRUE(m->range());
    const LapTrace ref = *m->trace(*m->reference());
    EXPECT_NEAR(m->range()->upper - m->range()->lower,
                ref.timeAtDistance(stretch.upper) - ref.timeAtDistance(stretch.lower), 1e-9);
    // An index beyond the sectors must leave the focus where it was, on sector 0.
    m->zoom(7, {0, 1}, true);
    EXPECT_EQ(m->focus(), (SectorFocus{0, true}));
}

// Outside the points the nearest end value is used, with no extrapolation. For 15 between 10 and
// 20 the result is 1 + 0.5 × (3 − 1) = 2. Lists of different length are used only as far as both
// reach, no values at all give 0, and NaN gives the first value. Two equal x values, as in 0, 5,
// 5, 10, must not divide by zero: the first of them is taken.
TEST(CursorConversion, InterpolationTable) {
    struct Case {
        double x;
        std::vector<double> xs, ys;
        double y;
    };
    const Case cases[] = {
        {5, {0, 10}, {0, 100}, 50},
        {-1, {0, 10}, {0, 100}, 0},
        {20, {0, 10}, {0, 100}, 100},
        {15, {0, 10, 20}, {0, 1, 3}, 2},
        {3, {7}, {4}, 4},
        {3, {1, 2}, {}, 0},
        {std::nan(""), {0, 10}, {5, 6}, 5},
        {10, {0, 10, 20}, {0, 1}, 1},
        {5, {0, 5, 5, 10}, {0, 1, 2, 3}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(AnalysisState::interpolate(c.x, c.xs, c.ys), c.y) << c.x;
}

// The two directions treat the ends differently. A moment 3 s before the lap gives an axis value
// of -3, unclamped, but turning -3 back gives the lap's start, and 1e9 gives its end. A lap or
// session that does not exist gives no value.
TEST(CursorConversion, SessionTimeAndAxisOnALap) {
    Model m;
    m->show(squareData({{Kind::timed, 0}, {Kind::timed, 0.5}}), std::nullopt);
    const LapKey lap{0, 2};
    const LapTrace t = *m->trace(lap);
    const double start = t.lap.start;
    EXPECT_EQ(m->cursor(lap, start - 3, true), -3);
    EXPECT_EQ(m->sessionTime(lap, -3, true), start);
    EXPECT_EQ(m->sessionTime(lap, 1e9, true), start + t.time.back());
    EXPECT_EQ(m->sessionTime(lap, std::nan(""), true), start);
    const double d = *m->cursor(lap, start + 10, false);
    // Going to distance and back interpolates twice, so the result is compared with a tolerance,
    // while the time axis only shifts by the lap's start and is compared exactly.
    EXPECT_NEAR(*m->sessionTime(lap, d, false), start + 10, 1e-6);
    EXPECT_FALSE(m->cursor({0, 9}, 0, true));
    EXPECT_FALSE(m->sessionTime({3, 1}, 0, false));
}

}  // namespace
