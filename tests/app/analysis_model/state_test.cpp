// The analysis model's fields and texts, opening and closing sessions (with the load ticket, the
// reference lap and colour indices), re-cut laps and the delta check, over synthetic sessions and
// the real core.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "../qt_print.h"
#include "ModelHelpers.h"
#include "analysis/LapColors.h"

using namespace zavora;
using namespace zavora::test;

namespace {

using Kind = XRKLap::Kind;

// out, timed, timed (0.5 s slower), in.
TEST(AnalysisStateFields, LabelsAndSessionTexts) {
    // With one session open a lap label is just "V3" and the start time loses its seconds,
    // 09:41:30 reading 09:41. Session texts take an index into the open sessions, and an index
    // outside that range, 3 or -1 here, gives an empty string instead of failing.
    Model m;
    DatabaseEntry e = row("7", "a_001.xrk", "09:41:30");
    // With the entry's driver blank and no tag set, the driver shown has to come from the recorded
    // session itself.
    e.session.driver = QString();
    m->show(squareData(fourLaps()), e);
    EXPECT_EQ(m->label({0, 3}), QStringLiteral("V3"));
    EXPECT_EQ(m->time(0), QStringLiteral("09:41"));
    EXPECT_EQ(m->date(0), QStringLiteral("16/12/2026"));
    EXPECT_EQ(m->driver(0), QStringLiteral("Piloto do arquivo"));
    EXPECT_EQ(m->track(0), QStringLiteral("Kartódromo"));
    EXPECT_EQ(m->trackName(), QStringLiteral("Kartódromo"));
    EXPECT_EQ(m->driver(3), QString());
    EXPECT_EQ(m->time(-1), QString());

    // The second session comes without a database entry, so its start time and driver can only
    // come from the recording. With the driver blank there too the text becomes "Sem piloto",
    // while a blank track stays empty. Opening it also changes session 0: its label grows from
    // "V3" to "V3 · 09:41", because a lap number alone no longer says which session is meant.
    XRKSession anonymous = squareSession(fourLaps());
    anonymous.driver.clear();
    anonymous.track.clear();
    m->compare(AnalysisData(anonymous, std::nullopt, {}), std::nullopt);
    EXPECT_EQ(m->label({1, 3}), QStringLiteral("V3 · 14:05"));
    EXPECT_EQ(m->label({0, 3}), QStringLiteral("V3 · 09:41"));
    EXPECT_EQ(m->driver(1), QStringLiteral("Sem piloto"));
    EXPECT_EQ(m->track(1), QString());

    // Tags win over what the file recorded, for the driver and the track alike. show() replaces
    // both open sessions, so index 0 is now the tagged one.
    DatabaseEntry tagged = row("7", "a_002.xrk");
    tagged.tags.driver = QStringLiteral("Ana");
    tagged.tags.track = QStringLiteral("Interlagos");
    m->show(squareData(fourLaps()), tagged);
    EXPECT_EQ(m->driver(0), QStringLiteral("Ana"));
    EXPECT_EQ(m->trackName(), QStringLiteral("Interlagos"));
}

// Compared sessions that started in the same minute read apart in every lap label (legends,
// the onboard card) and in the session texts beside them, as the session picker tells them.
TEST(AnalysisStateFields, SessionsOfTheSameMinuteAreToldApart) {
    // The four cases in turn: different minutes need no seconds; the same minute, 14:05, adds
    // seconds to both labels; the same second adds "(2)" to the later session; and times written
    // as "9:58:00" and "10:00" show that the hour may have one digit and the seconds may be
    // absent, so the minute can't be cut at a fixed width.
    struct Case {
        std::vector<const char*> times;
        QStringList labels;  // lap 3 of each session
    } cases[] = {
        {{"09:41:30", "14:05:00"}, {"V3 · 09:41", "V3 · 14:05"}},
        {{"14:05:31", "14:05:02"}, {"V3 · 14:05:31", "V3 · 14:05:02"}},
        {{"14:05:31", "14:05:31"}, {"V3 · 14:05:31", "V3 · 14:05:31 (2)"}},
        {{"9:58:00", "10:00"}, {"V3 · 9:58", "V3 · 10:00"}},
    };
    for (const Case& c : cases) {
        Model m;
        // The first session has to go through show() and the next through compare(), since another
        // show() would replace the first instead of standing beside it.
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            const DatabaseEntry e = row("7", QStringLiteral("a_%1.xrk").arg(i), c.times[i]);
            if (i == 0)
                m->show(squareData(fourLaps()), e);
            else
                m->compare(squareData(fourLaps()), e);
        }
        // Stops here on a wrong count, because the labels below are asked for by session index.
        ASSERT_EQ(m->sessions().size(), c.times.size()) << c.times.front();
        QStringList labels;
        for (int s = 0; s < int(c.times.size()); ++s) labels.append(m->label({s, 3}));
        EXPECT_EQ(labels, c.labels) << c.times.front();
        // The prefix "V3 · " is five characters long, so mid(5) leaves the bare time: "V3 ·
        // 14:05:31 (2)" becomes "14:05:31 (2)". The text beside the labels must carry the same
        // distinction as the labels themselves.
        EXPECT_EQ(m->timeApart(1), c.labels.at(1).mid(5)) << c.times.front();
    }
}

// Clearing the axis range also drops a focus whose second field is true, since that focus goes
// with the zoom being undone. A focus with false there is independent of the range and survives
// both setting and clearing it.
TEST(AnalysisStateFields, RangeSetterClearsOnlyAZoomedFocus) {
    Model m;
    QSignalSpy focus(m.state.get(), &AnalysisState::focusChanged);
    m->setFocus(SectorFocus{2, true});
    // The range is already empty here, so a setter that returned early on an equal value would
    // leave the focus standing.
    m->setRange(std::nullopt);  // unchanged, still runs the rule
    EXPECT_FALSE(m->focus());
    m->setFocus(SectorFocus{1, false});
    m->setRange(AxisRange{1, 2});
    m->setRange(std::nullopt);
    EXPECT_EQ(m->focus(), (SectorFocus{1, false}));
    // Two setFocus() calls and one clearing by setRange() make three signals. The last setRange()
    // must add none, as it leaves the focus alone.
    EXPECT_EQ(focus.count(), 3);
}

// A cursor set to the value it already has is silent, so three calls give two signals.
// sessionsChanged has no such comparison: show(), compare() and refreshMath() signal once apiece,
// even though the refresh has no math channel to apply, while remove(0) on an empty model is
// silent.
TEST(AnalysisStateFields, SettersNotifyOnlyOnChangeButSessionsAlways) {
    Model m;
    QSignalSpy cursor(m.state.get(), &AnalysisState::cursorChanged);
    QSignalSpy sessions(m.state.get(), &AnalysisState::sessionsChanged);
    m->setCursor(3.0);
    m->setCursor(3.0);
    m->setCursor(std::nullopt);
    EXPECT_EQ(cursor.count(), 2);
    m->remove(0);  // nothing open: nothing happens
    m->show(squareData(fourLaps()), std::nullopt);
    m->compare(squareData(fourLaps()), std::nullopt);
    m->refreshMath();
    EXPECT_EQ(sessions.count(), 3);
}

// The distances along the reference and the delta checks are derived data that live as long as the
// value cache. Emptying the cache is the sign that laps or reference may have changed, so both go
// with it; putting in a cache that still has a column leaves them.
TEST(AnalysisStateFields, AnEmptyCacheEmptiesAlongAndChecks) {
    Model m;
    m->show(squareData(fourLaps()), std::nullopt);
    // Called for its side effect: comparing speeds needs the lap laid along the reference, and
    // that fills along(). The returned column is not used.
    m->values("speedDiff", {0, 3});
    ASSERT_FALSE(m->along().isEmpty());
    ASSERT_TRUE(m->deltaCheck({0, 3}));
    ASSERT_FALSE(m->checks().isEmpty());
    QHash<QString, ValueColumn> one;
    one.insert("x#0#1", {1.0});
    m->setCache(one);
    EXPECT_FALSE(m->along().isEmpty());
    EXPECT_FALSE(m->checks().isEmpty());
    m->setCache({});
    EXPECT_TRUE(m->along().isEmpty());
    EXPECT_TRUE(m->checks().isEmpty());
}

// The fields are index, name, start, end and lap length, in metres along the lap. An end smaller
// than the start means the segment crosses the start line, so 1150 to 40 on a 1200 m lap is drawn
// as two pieces, 1150 to 1200 and 0 to 40.
TEST(AnalysisStateFields, WrappingSegment) {
    const AnalysisSegment s{0, "S", 1150, 40, 1200};
    EXPECT_TRUE(s.wraps());
    EXPECT_EQ(s.pieces(), (std::vector<std::pair<double, double>>{{1150, 1200}, {0, 40}}));
    EXPECT_TRUE(s.contains(1199));
    EXPECT_TRUE(s.contains(10));
    EXPECT_FALSE(s.contains(600));
    // The middle is measured along the segment, not between the two numbers: 50 m before the line
    // plus 40 m after it is 90 m, and half of that from 1150 gives 1195.
    EXPECT_EQ(s.middle(), 1195);
    const AnalysisSegment plain{1, "P", 100, 300, 1000};
    EXPECT_EQ(plain.pieces(), (std::vector<std::pair<double, double>>{{100, 300}}));
    // The start belongs to the segment and the end does not, so a distance on a shared boundary
    // falls in the later sector and is never counted in two.
    EXPECT_TRUE(plain.contains(100));
    EXPECT_FALSE(plain.contains(300));
    EXPECT_EQ(plain.middle(), 200);
    // 900 to 100 on a 1000 m lap is 200 m long, so the middle lands on 1000, which must come back
    // as 0 and not as the lap length.
    EXPECT_EQ((AnalysisSegment{2, "W", 900, 100, 1000}).middle(), 0);
}

// The selection may name laps that no longer exist. Here session 5 is not open and session 0 has
// no lap 99, so those two keys are passed over while 4, 1, 2 keep the order they were selected in,
// not the order of the lap numbers. trace() gives nothing for the same kinds of missing key.
TEST(AnalysisStateFields, ShownLapsKeepSelectionOrderAndSkipMissing) {
    Model m;
    m->show(squareData(fourLaps()), std::nullopt);
    m->setSelected({{0, 4}, {5, 1}, {0, 1}, {0, 99}, {0, 2}});
    const auto shown = m->shownLaps();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].first, (LapKey{0, 4}));
    EXPECT_EQ(shown[1].first, (LapKey{0, 1}));
    EXPECT_EQ(shown[2].first, (LapKey{0, 2}));
    EXPECT_EQ(shown[0].second->lap.number, 4);
    EXPECT_FALSE(m->trace({1, 1}));
    EXPECT_FALSE(m->trace({0, 99}));
}

// ---- Opening and closing ----------------------------------------------------------------------

TEST(OpeningSessions, ShowSelectsTheBestAndTheFastestOtherTimedLap) {
    // Lap 3 is the fastest, lap 4 is 0.3 s slower and lap 2 is 0.6 s slower, so the best and the
    // runner-up differ from recording order. Picking the first two timed laps would give 2 and 3.
    // The out and in laps carry no added time either, yet must not be taken for the best.
    Model m;
    m->show(squareData({{Kind::out, 0},
                        {Kind::timed, 0.6},
                        {Kind::timed, 0},
                        {Kind::timed, 0.3},
                        {Kind::in, 0}}),
            std::nullopt);
    EXPECT_EQ(m->selected(), (LapKeys{{0, 3}, {0, 4}}));
    EXPECT_EQ(m->reference(), (LapKey{0, 3}));
    // Colours follow the order of selection, so the reference gets the first palette index.
    EXPECT_EQ(m->colorIndex().value({0, 3}), 0);
    EXPECT_EQ(m->colorIndex().value({0, 4}), 1);
    EXPECT_FALSE(m->loading());
    EXPECT_FALSE(m->error());
}

// With no timed lap there is no best one, but a reference is still needed for the analysis to show
// anything. Lap 1 is taken even though it is an out lap, and no second lap is selected beside it.
TEST(OpeningSessions, OnlyOutAndInLapsMakeTheFirstLapTheReference) {
    Model m;
    m->show(squareData({{Kind::out, 0}, {Kind::in, 0}}), std::nullopt);
    EXPECT_EQ(m->selected(), (LapKeys{{0, 1}}));
    EXPECT_EQ(m->reference(), (LapKey{0, 1}));
}

// No laps means no selection, no reference and no segments, and opening such a session must still
// succeed.
TEST(OpeningSessions, ASessionWithoutLapsSelectsNothing) {
    Model m;
    XRKSession s = squareSession(fourLaps());
    s.laps.clear();
    m->show(AnalysisData(s, std::nullopt, {}), std::nullopt);
    EXPECT_TRUE(m->selected().isEmpty());
    EXPECT_FALSE(m->reference());
    EXPECT_TRUE(m->segments().isEmpty());
}

// compare() with no primary has nothing to compare against, so it must end in the same state as
// show(): selection, reference and colours are held against a model opened the plain way.
TEST(OpeningSessions, CompareWithNothingOpenIsShow) {
    Model a, b;
    a->compare(squareData(fourLaps()), std::nullopt);
    b->show(squareData(fourLaps()), std::nullopt);
    EXPECT_EQ(a->sessions().size(), 1u);
    EXPECT_EQ(a->selected(), b->selected());
    EXPECT_EQ(a->reference(), b->reference());
    EXPECT_EQ(a->colorIndex(), b->colorIndex());
}

// At most two sessions are open, so comparing again swaps session 1 and keeps session 0 with its
// marks. Whatever was keyed to the old session 1 has to go, because the new one reuses the same
// keys: the ignored mark on {1, 3} would otherwise land on a lap of c.xrk.
TEST(OpeningSessions, AThirdSessionReplacesTheSecond) {
    Model m;
    m->show(squareData(fourLaps()), row("1", "a.xrk"));
    m->toggleIgnored({0, 2});
    m->compare(squareData(fourLaps()), row("1", "b.xrk"));
    m->toggleIgnored({1, 3});
    // show() selects the two fastest timed laps, while compare() adds just the best lap of the new
    // session. Ignoring a lap does not deselect it, so {0, 2} is still here.
    ASSERT_EQ(m->selected(), (LapKeys{{0, 2}, {0, 3}, {1, 2}}));
    m->compare(squareData(fourLaps()), row("1", "c.xrk"));
    ASSERT_EQ(m->sessions().size(), 2u);
    EXPECT_EQ(m->sessions()[1].entry->session.fileName, QStringLiteral("c.xrk"));
    EXPECT_EQ(m->selected(), (LapKeys{{0, 2}, {0, 3}, {1, 2}}));
    EXPECT_EQ(m->ignored(), (LapKeySet{{0, 2}}));
    EXPECT_EQ(m->colorIndex().value({0, 2}), 0);
    EXPECT_EQ(m->colorIndex().value({0, 3}), 1);
    // Index 2 was held by the lap of b.xrk and is free again once that session is gone, so the new
    // lap takes it instead of moving on to 3.
    EXPECT_EQ(m->colorIndex().value({1, 2}), 2);
    EXPECT_EQ(m->reference(), (LapKey{0, 2}));
}

// Each load() takes a new ticket number, and a read is applied only if its ticket is still the
// latest when it finishes. Both finishing orders are tried, since the older read may come back
// before or after the newer one.
TEST(OpeningSessions, TwoOpensInQuickSuccessionApplyOnlyTheSecond) {
    for (const bool firstFinishesFirst : {true, false}) {
        Model m;
        ScriptedReader r;
        m->setReader(r.reader());
        auto one = m->load(row("1", "um.xrk"), false);
        auto two = m->load(row("1", "dois.xrk"), false);
        ASSERT_EQ(r.calls.size(), 2u);
        EXPECT_TRUE(m->loading());
        EXPECT_EQ(m->loadID(), 2);
        if (firstFinishesFirst) {
            r.finish(0, success(squareData(fourLaps())));
            // Waits until the outdated read has been handled, so the empty session list proves it
            // was dropped and not merely still pending. loading() stays true because the second
            // ticket is still out.
            ASSERT_TRUE(spinUntil([&] { return one.isReady(); }));
            EXPECT_TRUE(m->sessions().empty());
            EXPECT_TRUE(m->loading());
            r.finish(1, success(squareData(timedLaps(3))));
        } else {
            r.finish(1, success(squareData(timedLaps(3))));
            ASSERT_TRUE(spinUntil([&] { return two.isReady(); }));
            // An outdated failure has to be dropped just like an outdated result. If it were
            // applied, the error text would appear over a session that opened correctly.
            r.finish(0, failure("falhou"));
        }
        ASSERT_TRUE(spinUntil([&] { return one.isReady() && two.isReady(); }));
        ASSERT_EQ(m->sessions().size(), 1u);
        EXPECT_EQ(m->sessions()[0].entry->session.fileName, QStringLiteral("dois.xrk"));
        // The first read carries four laps and the second three, so the count tells whose data was
        // applied, apart from the file name.
        EXPECT_EQ(m->sessions()[0].data.session.laps.size(), 3u);
        EXPECT_FALSE(m->loading());
        EXPECT_FALSE(m->error());
    }
}

// Comparing and replacing treat the screen differently while the read runs: comparing leaves
// session and cursor in place, so a failure costs nothing, whereas replacing empties them at once.
// The reader's message is passed on unchanged as the error, and starting the next load clears it.
TEST(OpeningSessions, AFailedOpenSetsTheErrorAndKeepsTheComparedView) {
    Model m;
    ScriptedReader r;
    m->setReader(r.reader());
    m->show(squareData(fourLaps()), row("1", "a.xrk"));
    m->setCursor(12.0);
    auto t = m->load(row("1", "b.xrk"), true);
    EXPECT_EQ(m->sessions().size(), 1u);  // comparing keeps the open session on screen
    EXPECT_EQ(m->cursor(), 12.0);
    ASSERT_EQ(r.calls.size(), 1u);
    // The compared file is read with the open session's origin, so that both sets of local
    // coordinates share one zero point and can be laid over each other. A replacing load has
    // nothing to match, and its origin is empty.
    EXPECT_EQ(r.calls[0]->origin, m->sessions()[0].data.origin);
    r.finish(0, failure("O arquivo .xrk está incompleto ou danificado."));
    ASSERT_TRUE(spinUntil([&] { return t.isReady(); }));
    EXPECT_FALSE(m->loading());
    EXPECT_EQ(m->error(), QStringLiteral("O arquivo .xrk está incompleto ou danificado."));
    EXPECT_EQ(m->sessions().size(), 1u);

    auto replace = m->load(row("1", "c.xrk"), false);
    EXPECT_TRUE(m->sessions().empty());  // replacing clears at once
    EXPECT_FALSE(m->cursor());
    EXPECT_FALSE(m->error());
    EXPECT_FALSE(r.calls[1]->origin);
    r.finish(1, success(squareData(fourLaps())));
    ASSERT_TRUE(spinUntil([&] { return replace.isReady(); }));
    EXPECT_EQ(m->sessions().size(), 1u);
}

// load() hands the library's math channels to the reader as part of the request, so a session
// arrives with them. The request is inspected before the read finishes, which shows they were
// gathered when the load started.
TEST(OpeningSessions, TheReadGetsTheLibrarysMathChannels) {
    Model m;
    TempLibrary lib;
    lib.db->saveMathChannel(MathChannel("Dobro", "\"GPS Speed\"*2", "km/h", 10, "", ""),
                            std::nullopt);
    m->setDatabase(lib.db.get());
    ScriptedReader r;
    m->setReader(r.reader());
    auto t = m->load(row("1", "a.xrk"), false);
    ASSERT_EQ(r.calls[0]->math.size(), 1);
    EXPECT_EQ(r.calls[0]->math[0].name, QStringLiteral("Dobro"));
    r.finish(0, success(squareData(fourLaps())));
    ASSERT_TRUE(spinUntil([&] { return t.isReady(); }));
}

// assignColor() gives the lowest palette index that is neither in the table nor shown as a custom
// colour of a selected lap. Lap 1 has no index but wears palette colour 0 by hand, so lap 2 gets
// 1, keeping two shown laps from looking the same.
TEST(OpeningSessions, AColourTakenByACustomColourIsSkipped) {
    Model m;
    m->show(squareData(timedLaps(4)), std::nullopt);
    // Lap 1 shown with the first palette colour picked by hand, no index of its own yet.
    m->setColorIndex({});
    m->setSelected({{0, 1}});
    // Written in lower case on purpose: the match against the palette must ignore letter case.
    m->setColor({0, 1}, LapColors::all().at(0).toLower());
    m->assignColor({0, 2});
    EXPECT_EQ(m->colorIndex().value({0, 2}), 1);
    // Assigning again keeps the index a lap already has, so its colour does not change under the
    // user.
    m->assignColor({0, 2});
    EXPECT_EQ(m->colorIndex().value({0, 2}), 1);
    // Indices are reused lowest first once freed; when every palette index is used, the next
    // number is given.
    ColorIndices full;
    // Indices 0 to 11 are filled by laps 100 to 111 and the one with 3 is taken out. These laps
    // are not in the session; being in the table is enough to occupy an index. Lap 3 therefore
    // gets the gap, 3, and lap 4, with 0 to 11 all in use again, gets 12.
    for (int i = 0; i < 12; ++i) full.insert({0, 100 + i}, i);
    full.remove({0, 103});
    m->setColorIndex(full);
    m->setSelected({});
    m->assignColor({0, 3});
    EXPECT_EQ(m->colorIndex().value({0, 3}), 3);
    m->assignColor({0, 4});
    EXPECT_EQ(m->colorIndex().value({0, 4}), 12);
}

// Closing session 0 turns session 1 into session 0, so each key held for it must be renumbered:
// reference, selection, ignored marks and colours. The closed session's own keys have to be
// dropped as well, since after renumbering {0, 3} means a lap of b.xrk.
TEST(ClosingSessions, RemovingTheFirstOfTwoRenumbersTheOther) {
    Model m;
    m->show(squareData(fourLaps()), row("1", "a.xrk"));
    m->compare(squareData(fourLaps()), row("1", "b.xrk"));
    m->setReference({1, 2});
    m->toggleIgnored({1, 3});
    m->toggleIgnored({0, 3});
    m->remove(0);
    ASSERT_EQ(m->sessions().size(), 1u);
    EXPECT_EQ(m->sessions()[0].entry->session.fileName, QStringLiteral("b.xrk"));
    EXPECT_EQ(m->reference(), (LapKey{0, 2}));
    EXPECT_EQ(m->selected(), (LapKeys{{0, 2}}));
    EXPECT_EQ(m->ignored(), (LapKeySet{{0, 3}}));
    for (const LapKey& k : m->colorIndex().keys()) EXPECT_EQ(k.s, 0);
}

// When the reference goes with its session, the remaining session's best lap takes over. A
// reference must also be on screen, so a best lap that had been hidden is selected again, at the
// front.
TEST(ClosingSessions, RemovingTheReferenceSessionMovesTheReferenceToTheOthersBestLap) {
    Model m;
    m->show(squareData(fourLaps()), row("1", "a.xrk"));
    m->compare(squareData(fourLaps()), row("1", "b.xrk"));
    m->setReference({1, 3});
    m->toggle({0, 2});  // hide the primary's best lap
    ASSERT_FALSE(m->selected().contains(LapKey{0, 2}));
    m->remove(1);
    EXPECT_EQ(m->reference(), (LapKey{0, 2}));
    EXPECT_EQ(m->selected().front(), (LapKey{0, 2}));
    // An index with no session behind it changes nothing.
    m->remove(3);
    EXPECT_EQ(m->sessions().size(), 1u);
}

// Closing the last session clears what depends on its laps: selection, reference, colours, cursor,
// maps, segments and aligner. The armed zoom and the playing card are not tied to the laps and
// stay as they were.
TEST(ClosingSessions, ClosingTheOnlySessionEmptiesTheAnalysis) {
    Model m;
    m->show(squareData(fourLaps()), row("1", "a.xrk"));
    m->setCursor(5.0);
    m->setZoomArmed(true);
    m->setPlayingCard(QUuid::createUuid());
    m->remove(0);
    EXPECT_TRUE(m->sessions().empty());
    EXPECT_TRUE(m->selected().isEmpty());
    EXPECT_FALSE(m->reference());
    EXPECT_TRUE(m->colorIndex().isEmpty());
    EXPECT_FALSE(m->cursor());
    EXPECT_FALSE(m->autoMap());
    EXPECT_TRUE(m->segments().isEmpty());
    EXPECT_TRUE(m->zoomArmed());
    EXPECT_TRUE(m->playingCard());
    EXPECT_FALSE(m->aligner());
}

// A session deleted (on another computer, or here) while it is being opened, alone or to compare,
// never opens: the load is cancelled at once, what its read brings back later is dropped, and the
// analysis says the session was deleted. Deleting another session leaves the load alone.
TEST(ClosingSessions, ASessionDeletedWhileItOpensIsNotOpenedAndTheAnalysisSaysSo) {
    for (const bool compare : {false, true}) {
        for (const bool elsewhere : {true, false}) {
            SCOPED_TRACE(std::string(compare ? "compare" : "open") +
                         (elsewhere ? ", elsewhere" : ", here"));
            Model m;
            ScriptedReader r;
            m->setReader(r.reader());
            if (compare) m->show(squareData(fourLaps()), row("1", "a.xrk"));
            auto t = m->load(row("1", "grande.xrk"), compare);
            ASSERT_EQ(r.calls.size(), 1u);
            // Ids are matched against the load in flight, so deleting an unrelated session neither
            // cancels it nor raises a notice.
            m->closeRemoved({row("1", "outra.xrk").id()}, elsewhere);
            EXPECT_TRUE(m->loading());
            EXPECT_FALSE(m->notice());

            // The state is checked before the read returns: cancelling must not wait for a reader
            // that may take long on a large file.
            m->closeRemoved({row("1", "grande.xrk").id()}, elsewhere);
            EXPECT_FALSE(m->loading());
            EXPECT_EQ(m->notice(),
                      QStringLiteral("A sessão \u201Cgrande.xrk\u201D foi excluída ") +
                          (elsewhere ? QStringLiteral("em outro computador")
                                     : QStringLiteral("da Database")) +
                          QStringLiteral(" e não foi aberta."));
            // The read still completes successfully after the cancel. Its future becomes ready,
            // but the result must not reach the session list, which keeps one session when
            // comparing and none when opening alone.
            r.finish(0, success(squareData(timedLaps(3))));
            ASSERT_TRUE(spinUntil([&] { return t.isReady(); }));
            ASSERT_EQ(m->sessions().size(), compare ? 1u : 0u);
            if (compare) EXPECT_EQ(m->sessions()[0].entry->session.fileName, "a.xrk");
            EXPECT_FALSE(m->loading());
        }
    }
}

// An open session and a load in flight deleted together are told in one notice.
TEST(ClosingSessions, AnOpenSessionAndALoadDeletedTogetherAreToldInOneNotice) {
    // Both ids go into one closeRemoved() call, and the count in the text covers the closed
    // session and the cancelled load together, 1 + 1 = 2. Two separate notices would leave just
    // the later one visible.
    Model m;
    ScriptedReader r;
    m->setReader(r.reader());
    m->show(squareData(fourLaps()), row("1", "a.xrk"));
    auto t = m->load(row("1", "b.xrk"), true);
    m->closeRemoved({row("1", "a.xrk").id(), row("1", "b.xrk").id()}, true);
    EXPECT_TRUE(m->sessions().empty());
    EXPECT_FALSE(m->loading());
    EXPECT_EQ(m->notice(), QStringLiteral("2 sessões foram excluídas em outro computador e foram "
                                          "fechadas."));
    r.finish(0, success(squareData(timedLaps(3))));
    ASSERT_TRUE(spinUntil([&] { return t.isReady(); }));
    EXPECT_TRUE(m->sessions().empty());
}

// ---- Re-cut laps and the delta check ------------------------------------------------------------

TEST(RecutLaps, OnlyBoundariesMovedMoreThanFiftyMillisecondsAreKept) {
    Model m;
    m->show(squareData(timedLaps(3)), std::nullopt);
    m->compare(squareData(timedLaps(3)), std::nullopt);  // session 1: nothing re-cut yet
    // compare() alone does not re-cut anything, so the table starts empty and what appears below
    // comes from keepCut().
    ASSERT_EQ(m->cutSessions().count(1), 0u);
    const XRKSession recorded = m->sessions()[1].data.session;
    // Traces whose laps are the recorded ones moved by (start, end) for the given lap numbers.
    const auto recut = [&](std::set<std::int64_t> moved, double by, std::set<std::int64_t> left) {
        // Laps named in `left` are missing from the result, as when the re-cut could not find
        // them. Moved laps keep their duration, because start and end shift by the same amount.
        std::map<std::int64_t, LapTrace> laps;
        for (const XRKLap& l : recorded.laps) {
            if (left.count(l.number)) continue;
            LapTrace t;
            t.lap = l;
            if (moved.count(l.number)) {
                t.lap.start += by;
                t.lap.end += by;
            }
            laps[l.number] = t;
        }
        return laps;
    };
    // All three laps move by 40 ms, under the 50 ms limit, so no separate session is stored and
    // the recorded one stays in use.
    m->keepCut(1, recut({1, 2, 3}, 0.04, {}));
    EXPECT_EQ(m->cutSessions().count(1), 0u);
    // Lap 1 moves 60 ms, over the limit, lap 2 stays and lap 3 is absent. One moved lap is enough
    // to store a whole session, in which the other two keep their recorded boundaries.
    m->keepCut(1, recut({1}, 0.06, {3}));
    ASSERT_EQ(m->cutSessions().count(1), 1u);
    const XRKSession& cut = *m->cutSessions().at(1);
    ASSERT_EQ(cut.laps.size(), 3u);
    EXPECT_NEAR(cut.laps[0].end, recorded.laps[0].end + 0.06, 1e-12);
    EXPECT_EQ(cut.laps[1], recorded.laps[1]);
    EXPECT_EQ(cut.laps[2], recorded.laps[2]);  // not in the re-cut: recorded boundaries
    // The stored session is a complete copy with its channels, not just a list of laps, so it can
    // stand in for the recorded one.
    EXPECT_NE(cut.channel("gpsSpeed"), nullptr);
    // A later re-cut that moves nothing leaves the stored session.
    m->keepCut(1, recut({}, 0, {}));
    EXPECT_EQ(m->cutSessions().count(1), 1u);
}

// The second session is driven 4 m east and 3 m south of the first, in the same local coordinates
// because it is given the first one's origin. Without that shared origin the x values below could
// not be compared.
TEST(RecutLaps, ACompareSessionIsShiftedOntoThePrimarysLine) {
    Model m;
    m->show(squareData(timedLaps(3)), std::nullopt);
    m->compare(squareData(timedLaps(3), 4, -3, m->sessions()[0].data.origin), std::nullopt);
    // The session's own data keeps the trace as read. trace() returns the re-cut lap instead, and
    // asking for it is what fills cutLaps() for session 1 here.
    const auto own = m->sessions()[1].data.traces.at(2);
    const auto cut = m->trace({1, 2});
    ASSERT_TRUE(cut);
    // The re-cut lap lies on the primary's line: about 4 m west and 3 m north of its own trace.
    const auto primary = m->trace({0, 2});
    ASSERT_TRUE(primary);
    EXPECT_NEAR(own.x[100] - cut->x[100], 4, 0.5);
    EXPECT_NEAR(cut->x[100], primary->x[100], 1.0);
    EXPECT_EQ(m->cutLaps().count(1), 1u);
}

// Through load() the cutting is done before the session appears, whereas a plain compare() leaves
// it for the first trace asked for. The two ways must agree lap by lap, or the same file would
// show different times depending on how it was opened.
TEST(RecutLaps, AComparedSessionOpenedThroughLoadComesAlreadyCut) {
    const AnalysisData first = squareData(timedLaps(3));
    const AnalysisData second = squareData(timedLaps(3), 4, -3, first.origin);
    Model m;
    ScriptedReader r;
    m->setReader(r.reader());
    m->show(first, row("1", "a.xrk"));
    auto t = m->load(row("1", "b.xrk"), true);
    r.finish(0, success(second));
    ASSERT_TRUE(spinUntil([&] { return t.isReady(); }));
    ASSERT_EQ(m->sessions().size(), 2u);
    // No trace of session 1 has been requested up to this point, so an entry in cutLaps() can only
    // have come with the load.
    m->aligner();
    ASSERT_EQ(m->cutLaps().count(1), 1u);  // there before any trace of session 1 was asked for
    // The same laps as cutting on demand gives.
    Model lazy;
    lazy->show(first, row("1", "a.xrk"));
    lazy->compare(second, row("1", "b.xrk"));
    for (std::int64_t n = 1; n <= 3; ++n) EXPECT_EQ(m->trace({1, n}), lazy->trace({1, n}));
    EXPECT_EQ(m->cutSessions().count(1), lazy->cutSessions().count(1));
}

// A lap is checked against the reference, so the reference itself has no check. Results are stored
// under "lap|reference", "0#3|0#2" for lap 3 against lap 2, and asking again adds no entry.
// Changing the reference empties the store, and a lap that does not exist gives nothing.
TEST(DeltaChecks, NoneForTheReferenceAndCachedPerPair) {
    Model m;
    m->show(squareData(fourLaps()), std::nullopt);
    EXPECT_FALSE(m->deltaCheck({0, 2}));
    const auto check = m->deltaCheck({0, 3});
    ASSERT_TRUE(check);
    EXPECT_EQ(m->checks().size(), 1);
    EXPECT_TRUE(m->checks().contains(QStringLiteral("0#3|0#2")));
    EXPECT_EQ(m->deltaCheck({0, 3}), check);
    EXPECT_EQ(m->checks().size(), 1);
    m->setReference({0, 3});
    EXPECT_TRUE(m->checks().isEmpty());
    EXPECT_FALSE(m->deltaCheck({0, 99}));
}

}  // namespace
