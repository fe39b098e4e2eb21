// The analysis screen's pure rules: board geometry, screen content, sidebar sections and texts,
// the session picker's list and search, lap colour texts and where a popover goes.
#include <gtest/gtest.h>

#include "../../app/qt_print.h"
#include "ZavoraUI/analysis/board/BoardRules.h"
#include "ZavoraUI/analysis/screen/ScreenRules.h"
#include "ZavoraUI/analysis/sidebar/LapColorPicker.h"
#include "ZavoraUI/analysis/sidebar/SidebarRules.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PickerRules.h"
#include "ZavoraUI/kit/Popover.h"
#include "ZavoraUI/kit/SessionPicker.h"

using namespace zavora;

namespace {

// Checks the screen's rules by calling plain functions with values made by hand; the picker's list
// model is the one object with rows of its own. The helpers column, leaf and entry build the
// layout trees and database entries, and the tests share nothing else, so they can run in any
// order. Many tests walk a table of cases and stream a case's input into the check, so a failure
// names the row that broke. The expected texts are the Portuguese ones the user reads, so a change
// of wording or of a pixel measure has to be made here too.
LayoutNode column(std::vector<LayoutNode> children) {
    LayoutNode n;
    n.vertical = true;
    n.children = std::move(children);
    return n;
}

// The minimized flag is set on the card before the node is made from it, so the tree holds the
// card in its final state.
LayoutNode leaf(AnalysisCard::Kind kind = AnalysisCard::Kind::chart, bool minimized = false) {
    AnalysisCard c = AnalysisCard::make(kind);
    c.minimized = minimized;
    return LayoutNode::leaf(c);
}

// Device, start time and track are the same for every entry, so tests that depend on the time set
// it afterwards. The driver may be empty, and exists = false stands for a session whose file is
// gone.
DatabaseEntry entry(const QString& file, const QString& date, const QString& driver,
                    bool exists = true) {
    DatabaseEntry e;
    e.deviceID = QStringLiteral("aim-1");
    e.session.fileName = file;
    e.session.date = date;
    e.session.time = QStringLiteral("10:05:31");
    e.session.driver = driver;
    e.session.track = QStringLiteral("Granja Viana");
    // The record gets its session here, once. A test that later changes a field of e.session has
    // to change the record's as well if the rule under test may read either, as RowTexts does with
    // the track.
    e.record.session = e.session;
    e.fileExists = exists;
    return e;
}

}  // namespace

TEST(BoardRules, TheBoardScrollsOnlyWhenTheTreeNeedsMoreThanOnePixelMore) {
    // Four cards in a column need 4 × 100 + 3 × 12 = 436 px.
    const std::optional<LayoutNode> root = column({leaf(), leaf(), leaf(), leaf()});
    // The content is the larger of the board's height and the tree's 436 px. At 435 the tree lacks
    // exactly 1 px and the board still does not scroll; at 434.5 it lacks 1.5 px and does.
    struct Case {
        double height;
        double content;
        bool scrolls;
    } cases[] = {{600, 600, false},
                 {436, 436, false},
                 {435, 436, false},
                 {434.5, 436, true},
                 {300, 436, true}};
    for (const Case& c : cases) {
        const double content = BoardRules::contentHeight(root, c.height);
        EXPECT_DOUBLE_EQ(content, c.content) << c.height;
        EXPECT_EQ(BoardRules::scrolls(content, c.height), c.scrolls) << c.height;
    }
    // Without a tree the content is just the height given, so an empty board has nothing to
    // scroll.
    EXPECT_DOUBLE_EQ(BoardRules::contentHeight(std::nullopt, 300), 300);
}

// Two cards side by side that need 300 × 200 each (with the 12 px gap, 612 × 200): the board
// scrolls only along an axis where they do not fit, and a bar (14 px) that comes takes its room
// from the other axis, which may then have to scroll too.
TEST(BoardRules, TheBoardScrollsAlongEachAxisWhereTheCardsLeastSizeDoesNotFit) {
    // The callback is asked for one axis at a time: the least height when vertical is true, the
    // least width otherwise. Along the row the widths add up with the gap, 300 + 12 + 300 = 612;
    // across it the height stays 200.
    const LayoutNode::LeastSize least = [](const AnalysisCard&, bool vertical) {
        return vertical ? 200.0 : 300.0;
    };
    LayoutNode pair;
    pair.vertical = false;
    pair.children = {leaf(), leaf()};
    const std::optional<LayoutNode> root = pair;
    EXPECT_DOUBLE_EQ(root->minimum(false, least), 612);
    EXPECT_DOUBLE_EQ(root->minimum(true, least), 200);
    // Less the 12 px gap, 312 leaves 150 px for each card, so the callback replaces the layout's
    // own figure and is not added to it.
    EXPECT_DOUBLE_EQ(root->minimum(false), 312);  // the layout's own least size without it
    // With both bars showing, an area of 600 × 210 leaves 586 × 196, which is under the least size
    // on both axes, so the content is exactly 612 × 200. An axis that does not scroll takes the
    // room left instead, as 400 - 14 = 386 in the second row.
    struct Case {
        QSizeF area;
        bool vertical, sideways;
        QSizeF content;
    } cases[] = {
        {{800, 400}, false, false, {800, 400}},
        {{600, 400}, false, true, {612, 386}},  // sideways; the bar leaves 386 px of height
        {{800, 150}, true, false, {786, 200}},  // down; the bar leaves 786 px of width
        {{600, 210}, true, true, {612, 200}},   // the sideways bar leaves 196 px: down too
        {{600, 150}, true, true, {612, 200}},
    };
    for (const Case& c : cases) {
        const BoardRules::Scrolling s = BoardRules::scrolling(root, c.area, 14, least);
        EXPECT_EQ(s.vertical, c.vertical) << c.area.width() << "x" << c.area.height();
        EXPECT_EQ(s.sideways, c.sideways) << c.area.width() << "x" << c.area.height();
        EXPECT_DOUBLE_EQ(s.width, c.content.width()) << c.area.width() << "x" << c.area.height();
        EXPECT_DOUBLE_EQ(s.height, c.content.height()) << c.area.width() << "x" << c.area.height();
        // The cards are placed on that content at their least size or more.
        const BoardPlacement p(root, s.width, s.height, least);
        for (const auto& [card, rect] : p.cards) {
            // The small tolerance lets the shares of the width and height carry a rounding error
            // without failing the test.
            EXPECT_GE(rect.width, 300 - 1e-9);
            EXPECT_GE(rect.height, 200 - 1e-9);
        }
    }
}

TEST(BoardRules, ADropLightsTheHalfOnItsSideOrTheWholeCardInTheMiddle) {
    const QSizeF size(400, 200);
    // The lit area is in the card's own coordinates, starting at 0, 0. On a card of 400 × 200 the
    // halves are 100 px high for above and below and 200 px wide for left and right.
    struct Case {
        LayoutSide side;
        QRectF lit;
    } cases[] = {{LayoutSide::above, {0, 0, 400, 100}},
                 {LayoutSide::below, {0, 100, 400, 100}},
                 {LayoutSide::left, {0, 0, 200, 200}},
                 {LayoutSide::right, {200, 0, 200, 200}},
                 {LayoutSide::center, {0, 0, 400, 200}}};
    for (const Case& c : cases) EXPECT_EQ(BoardRules::highlight(c.side, size), c.lit);
}

TEST(BoardRules, EdgeStripsLieFourToSixteenPixelsOutsideTheBoard) {
    const QRectF board(24, 24, 500, 300);  // right edge at 524, bottom at 324
    // Callers can rely on the order left, right, above, below. The left strip starts at 24 - 16 =
    // 8 and is 12 px wide, so it ends at 20, 4 px short of the board; the right one starts at 524
    // + 4 = 528. The strips are as long as the board's side and do not reach round its corners.
    const auto strips = BoardRules::edgeStrips(board);
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_EQ(strips[0].side, LayoutSide::left);
    EXPECT_EQ(strips[0].rect, QRectF(8, 24, 12, 300));
    EXPECT_EQ(strips[1].side, LayoutSide::right);
    EXPECT_EQ(strips[1].rect, QRectF(528, 24, 12, 300));
    EXPECT_EQ(strips[2].side, LayoutSide::above);
    EXPECT_EQ(strips[2].rect, QRectF(24, 8, 500, 12));
    EXPECT_EQ(strips[3].side, LayoutSide::below);
    EXPECT_EQ(strips[3].rect, QRectF(24, 328, 500, 12));
    // Both conditions have to hold: a count of 1 is refused with the flag set, and a count of 3 is
    // refused without it. Two is enough.
    EXPECT_FALSE(BoardRules::offersEdges(true, 1));
    EXPECT_FALSE(BoardRules::offersEdges(false, 3));
    EXPECT_TRUE(BoardRules::offersEdges(true, 2));
}

TEST(BoardRules, TheGripDragsTheCardIdInUpperCaseAndADividerMovesAlongItsAxis) {
    // QUuid writes itself in lower case within braces, so the drag text has to drop the braces and
    // raise the letters. Whatever reads the text back depends on this exact form.
    const QUuid id = QUuid::fromString(QStringLiteral("{6f1e2a9c-0d4b-4c8e-9a1f-3b2c5d6e7f80}"));
    EXPECT_EQ(BoardRules::dragText(id),
              QStringLiteral("card:6F1E2A9C-0D4B-4C8E-9A1F-3B2C5D6E7F80"));
    BoardPlacement::Divider d;
    // A vertical divider travels by the change in y, 35 - 10 = 25, and the other kind by the
    // change in x, 40 - 10 = 30. Movement along the other axis is ignored.
    d.vertical = true;
    EXPECT_DOUBLE_EQ(BoardRules::travel(d, {10, 10}, {40, 35}), 25);
    d.vertical = false;
    EXPECT_DOUBLE_EQ(BoardRules::travel(d, {10, 10}, {40, 35}), 30);
}

TEST(ScreenRules, TheContentIsReadingErrorBoardOrEmptyInThatOrder) {
    using C = ScreenRules::Content;
    // An open session comes before the rest: with all three flags set the board shows. Only
    // without a session does reading hide an error, and an error hide the empty state.
    struct Case {
        bool loading, error, sessions;
        C content;
    } cases[] = {{true, false, false, C::reading}, {true, true, false, C::reading},
                 {false, true, false, C::error},   {true, true, true, C::board},
                 {false, true, true, C::board},    {false, false, false, C::empty}};
    for (const Case& c : cases)
        EXPECT_EQ(ScreenRules::content(c.loading, c.error, c.sessions), c.content)
            << c.loading << c.error << c.sessions;
}

TEST(ScreenRules, TheNewestReadableSessionIsTheFirstWhoseFileIsThere) {
    // The list is given newest first. The entry of 03/03 has no file, so the next one, b, is
    // taken, and a list with no file at all gives an empty result.
    const QList<DatabaseEntry> list = {entry("a.xrz", "03/03/2024", "A", false),
                                       entry("b.xrz", "02/03/2024", "B"),
                                       entry("c.xrz", "01/03/2024", "C")};
    ASSERT_TRUE(ScreenRules::newestReadable(list));
    EXPECT_EQ(ScreenRules::newestReadable(list)->session.fileName, QStringLiteral("b.xrz"));
    EXPECT_FALSE(ScreenRules::newestReadable({entry("a.xrz", "x", "A", false)}));
}

TEST(ScreenRules, OnlyOneOfTwoOrMoreChartCardsIsActive) {
    const AnalysisCard a = AnalysisCard::make(AnalysisCard::Kind::chart);
    const AnalysisCard b = AnalysisCard::make(AnalysisCard::Kind::chart);
    const AnalysisCard map = AnalysisCard::make(AnalysisCard::Kind::map);
    // The map does not count as a chart, so a is the only one here and gets no mark although it is
    // the active card. A map is not marked even when it is passed as the active card, and with no
    // active card nothing is.
    EXPECT_FALSE(ScreenRules::isActiveChart(a, {a, map}, a));
    EXPECT_TRUE(ScreenRules::isActiveChart(b, {a, map, b}, b));
    EXPECT_FALSE(ScreenRules::isActiveChart(a, {a, map, b}, b));
    EXPECT_FALSE(ScreenRules::isActiveChart(map, {a, map, b}, map));
    EXPECT_FALSE(ScreenRules::isActiveChart(a, {a, b}, std::nullopt));
}

TEST(ScreenRules, TheOtherSessionOfAnOnboardAdditionIsTheFirstThatIsNotShown) {
    // The values are positions in the list of open sessions. The result is the lowest position
    // below count that is not the shown one: with 1 shown of 2 it is 0, and with 0 shown of 1
    // there is none.
    struct Case {
        std::optional<int> shown;
        int count;
        std::optional<int> other;
    } cases[] = {{std::nullopt, 1, 0},
                 {0, 1, std::nullopt},
                 {0, 2, 1},
                 {1, 2, 0},
                 {std::nullopt, 0, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(ScreenRules::otherSession(c.shown, c.count), c.other) << c.count;
}

TEST(SidebarRules, CollapsedSectionsAreSortedAndJoinedAndEmptyPiecesIgnored) {
    using namespace SidebarRules;
    QString raw;
    // The function returns the new text and leaves its argument alone, so the result has to be
    // stored back. Laps go in first and channels second, yet the text comes out in alphabetical
    // order, so it does not depend on the order of the clicks.
    raw = toggled(raw, lapsId);
    raw = toggled(raw, channelsId);
    EXPECT_EQ(raw, QStringLiteral("canais,voltas"));
    EXPECT_TRUE(collapsed(raw, lapsId));
    EXPECT_FALSE(collapsed(raw, sessionsId));
    raw = toggled(raw, lapsId);
    raw = toggled(raw, channelsId);
    // QString treats null and empty as equal, so this checks that the last removal leaves no id
    // and no comma behind.
    EXPECT_EQ(raw, QString());
    // Stored with empty pieces and a foreign id: read as if absent, rewritten without them.
    const QString stored = QStringLiteral(",,voltas,,outra,");
    EXPECT_TRUE(collapsed(stored, lapsId));
    // The stored text has empty pieces between its commas, but an empty id must not match them.
    EXPECT_FALSE(collapsed(stored, QString()));
    // Only the empty pieces are dropped. The foreign id stays in the text and is sorted with the
    // others, so toggling one section does not lose what else was stored.
    EXPECT_EQ(toggled(stored, sessionsId), QStringLiteral("outra,sessoes,voltas"));
}

TEST(SidebarRules, ACardListsItsSessionsSelectedLapsByNumber) {
    // A key is the session's position and then the lap number. Lap 12 comes after 3 and 7 because
    // numbers are compared; sorted as text it would come first.
    const QList<LapKey> selected = {{0, 12}, {1, 2}, {0, 3}, {0, 7}};
    EXPECT_EQ(SidebarRules::cardLaps(selected, 0), (QList<LapKey>{{0, 3}, {0, 7}, {0, 12}}));
    EXPECT_EQ(SidebarRules::cardLaps(selected, 1), (QList<LapKey>{{1, 2}}));
    EXPECT_TRUE(SidebarRules::cardLaps(selected, 2).isEmpty());
}

TEST(SidebarRules, ALapMissingFromItsSessionHasNoTime) {
    // Laps are looked up by their number, not by their place in the vector. Lap 1 lasts 70.5 - 10
    // = 60.5 s, and number 2 has no time although the vector has two elements.
    std::vector<XRKLap> laps(2);
    laps[0].number = 1;
    laps[0].start = 10;
    laps[0].end = 70.5;
    laps[1].number = 3;
    EXPECT_EQ(SidebarRules::lapDuration(laps, 1), 60.5);
    EXPECT_FALSE(SidebarRules::lapDuration(laps, 2));
}

TEST(SidebarRules, TextsOfNotesAddButtonsSessionsAndWarnings) {
    EXPECT_EQ(SidebarRules::notesTooltip(1), QStringLiteral("1 anotação"));
    EXPECT_EQ(SidebarRules::notesTooltip(3), QStringLiteral("3 anotações"));
    EXPECT_EQ(SidebarRules::addTitle(0), QStringLiteral("Escolher sessão"));
    EXPECT_EQ(SidebarRules::addTitle(1), QStringLiteral("Comparar com outra sessão"));
    // With two sessions open there is no title at all, not an empty one.
    EXPECT_FALSE(SidebarRules::addTitle(2));
    // Picker 0 does not compare, however many sessions are open. Picker -1 compares once a session
    // is open, and picker 1 does with two open.
    struct Case {
        int picker, open;
        bool compares;
    } cases[] = {{-1, 0, false}, {-1, 1, true}, {0, 1, false}, {0, 2, false}, {1, 2, true}};
    for (const Case& c : cases)
        EXPECT_EQ(SidebarRules::compares(c.picker, c.open), c.compares) << c.picker << c.open;
    // An empty track leaves out its separator too, so the text does not end in a dangling dot.
    EXPECT_EQ(SidebarRules::sessionSubtitle("02/03/2024", "10:12", ""),
              QStringLiteral("02/03/2024 · 10:12"));
    EXPECT_EQ(SidebarRules::sessionSubtitle("02/03/2024", "10:12", "Interlagos"),
              QStringLiteral("02/03/2024 · 10:12 · Interlagos"));
    EXPECT_EQ(SidebarRules::deltaTooltip("fim fora"),
              QStringLiteral("O delta desta volta pode não estar certo.\nfim fora"));
}

// The warning's reasons are long sentences: the tooltip breaks them between words, so it never
// runs off the screen, and loses no word.
TEST(SidebarRules, TheDeltaWarningsTooltipBreaksLongReasonsBetweenWords) {
    const QString longReason = QStringLiteral(
        "No fim da volta o delta dá +0,512 s, mas pelos tempos do aparelho a diferença é "
        "+0,300 s; o alinhamento pode ter escorregado num trecho.");
    const QString huge(80, u'x');
    // A line break already in the summary is kept: the long reason takes 3 lines and the GPS
    // sentence one more, which makes 4. The 80 letters without a space stay on one line because
    // breaks fall only between words.
    struct Case {
        QString summary;
        int lines;  // after the first
    } cases[] = {
        {QStringLiteral("Fim fora."), 1},
        {longReason, 3},
        {longReason + u'\n' + QStringLiteral("O GPS ficou 2,0 s sem sinal nesta volta."), 4},
        {huge, 1},
    };
    for (const Case& c : cases) {
        const QStringList lines = SidebarRules::deltaTooltip(c.summary).split(u'\n');
        ASSERT_EQ(lines.size(), c.lines + 1) << c.summary.toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("O delta desta volta pode não estar certo."));
        QStringList words;
        for (const QString& l : lines.mid(1)) {
            if (!l.contains(u' ')) continue;  // a single long word may exceed the width
            EXPECT_LE(l.size(), SidebarRules::tooltipLine) << l.toStdString();
        }
        for (const QString& l : lines.mid(1)) words += l.split(u' ');
        // Joining the pieces with spaces has to give the summary back, with its own line breaks
        // read as spaces, so a word lost, doubled or moved would show. The copy is needed because
        // replace changes the string it is called on.
        EXPECT_EQ(words.join(u' '), QString(c.summary).replace(u'\n', u' '));
    }
}

TEST(PickerRules, BeforeTypingTheEightyNewestAndATypedWordSearchesEveryReadableSession) {
    QList<DatabaseEntry> all;
    // Dividing i by 10 puts ten sessions on a date, from day 01 to day 12. The number is padded to
    // three digits so that a search for s_005 cannot match another file. Only session 110 has the
    // other driver, and only session 5 has no file.
    for (int i = 0; i < 120; ++i) {
        all << entry(QStringLiteral("s_%1.xrz").arg(i, 3, 10, QLatin1Char('0')),
                     QStringLiteral("%1/01/2024").arg(1 + i / 10, 2, 10, QLatin1Char('0')),
                     i == 110 ? QStringLiteral("Júlia Prado") : QStringLiteral("Ana"), i != 5);
    }
    const QList<DatabaseEntry> readable = PickerRules::readable(all);
    ASSERT_EQ(readable.size(), 119);
    const auto first = PickerRules::result(readable, QString());
    ASSERT_EQ(first.size(), 80);
    EXPECT_EQ(first.front().session.fileName, QStringLiteral("s_000.xrz"));
    // The numbers 0 to 80 are 81 sessions; without s_005 they are the 80 that show.
    EXPECT_EQ(first.back().session.fileName, QStringLiteral("s_080.xrz"));  // s_005 has no file
    // Spaces alone count as nothing typed, so the list stays at its first 80.
    EXPECT_EQ(PickerRules::result(readable, QStringLiteral("   ")).size(), 80);
    // The 111th session, far past the first 80, is found by typing; case and accents are ignored.
    const auto found = PickerRules::result(readable, QStringLiteral("julia PRADO"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.front().session.fileName, QStringLiteral("s_110.xrz"));
    // The typed words are matched separately and all have to be found, in whichever field: granja
    // is in the track of every entry, and s_119 in one file name.
    EXPECT_EQ(PickerRules::result(readable, QStringLiteral("granja s_119")).size(), 1);
    EXPECT_TRUE(PickerRules::result(readable, QStringLiteral("s_005")).isEmpty());
}

TEST(PickerRules, GroupsFollowTheGivenOrderAndRepeatADateSplitByAnother) {
    // A group is a run of neighbours with the same date. Entry d has the date of a and b, but c
    // stands between them, so d opens a third group and the list's order is kept.
    const QList<DatabaseEntry> list = {entry("a", "03/03/2024", "A"), entry("b", "03/03/2024", "B"),
                                       entry("c", "02/03/2024", "C"),
                                       entry("d", "03/03/2024", "D")};
    const auto groups = PickerRules::groups(list);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].date, QStringLiteral("03/03/2024"));
    EXPECT_EQ(groups[0].entries.size(), 2);
    EXPECT_EQ(groups[0].entries[1].session.fileName, QStringLiteral("b"));
    EXPECT_EQ(groups[1].date, QStringLiteral("02/03/2024"));
    EXPECT_EQ(groups[2].date, QStringLiteral("03/03/2024"));
}

TEST(PickerRules, RowTexts) {
    DatabaseEntry e = entry("a_0041.xrz", "02/03/2024", "");
    e.session.time = QStringLiteral("9:05");
    EXPECT_EQ(PickerRules::startText(e), QStringLiteral("9:05"));
    EXPECT_EQ(PickerRules::driverText(e), QStringLiteral("Sem piloto"));
    EXPECT_EQ(PickerRules::detailText(e), QStringLiteral("Granja Viana · a_0041.xrz"));
    e.session.track.clear();
    // The track is cleared in both places because entry() filled the record's session as well.
    e.record.session.track.clear();
    EXPECT_EQ(PickerRules::detailText(e), QStringLiteral("a_0041.xrz"));
    EXPECT_FALSE(PickerRules::bestText(e));
    // 65432 ms are 1 min, 5 s and 432 ms. Below a minute the minutes are left out, so 59999 ms
    // reads 59:999, and without a best lap there is no text.
    e.session.bestLapMs = 65432;
    EXPECT_EQ(PickerRules::bestText(e), QStringLiteral("01:05:432"));
    e.session.bestLapMs = 59999;
    EXPECT_EQ(PickerRules::bestText(e), QStringLiteral("59:999"));
    EXPECT_EQ(PickerRules::emptyText(true), QStringLiteral("Nenhuma sessão na Database."));
    EXPECT_EQ(PickerRules::emptyText(false), QStringLiteral("Nada encontrado."));
}

TEST(PickerRules, StartsOfOneDateSharingAMinuteAreToldApart) {
    // Seconds appear only on starts that share their minute with another of the group, so 9:58:00
    // stays 9:58 beside the two of 10:05. If the full times are equal too, the second and later
    // ones get a count. A start stored without seconds has none to show and stays as it is.
    struct Case {
        std::vector<const char*> times;
        QStringList expected;
    } cases[] = {
        {{"10:05:31", "11:40:02"}, {"10:05", "11:40"}},                 // distinct minutes
        {{"10:05:31", "10:05:02", "9:58:00"}, {"10:05:31", "10:05:02", "9:58"}},  // seconds
        {{"10:05:31", "10:05:31", "10:05:31"},
         {"10:05:31", "10:05:31 (2)", "10:05:31 (3)"}},  // the same second
        {{"10:05", "10:05"}, {"10:05", "10:05 (2)"}},    // no seconds stored
        {{"10:05", "10:05:12"}, {"10:05", "10:05:12"}},
    };
    for (const Case& c : cases) {
        QList<DatabaseEntry> group;
        for (const char* t : c.times) {
            group.append(entry("s.xrz", "03/03/2024", "A"));
            group.back().session.time = QString::fromLatin1(t);
        }
        EXPECT_EQ(PickerRules::startTexts(group), c.expected) << c.times.front();
    }
}

TEST(SessionPicker, TwoSessionsOfTheSameMinuteReadDifferentlyInTheList) {
    // The first entry keeps the helper's 10:05:31 and the second gets 10:05:02 below, so both fall
    // in the same minute and need their seconds.
    QList<DatabaseEntry> entries = {entry("a.xrz", "03/03/2024", "Ana"),
                                    entry("b.xrz", "03/03/2024", "Ana")};
    entries[1].session.time = QStringLiteral("10:05:02");
    PickerModel model(entries, {});
    ASSERT_EQ(model.rowCount(), 3);  // the date, then the two sessions
    const QString first = model.index(1).data(Qt::DisplayRole).toString();
    const QString second = model.index(2).data(Qt::DisplayRole).toString();
    EXPECT_TRUE(first.startsWith(QStringLiteral("10:05:31 · "))) << first.toStdString();
    EXPECT_TRUE(second.startsWith(QStringLiteral("10:05:02 · "))) << second.toStdString();
    // The width has to come from the texts as shown, with seconds; one measured from 10:05 would
    // be too narrow for these rows.
    EXPECT_EQ(model.widestStart(), QStringLiteral("10:05:31"));
}

TEST(LapColorText, ColourTextsParseEitherCaseAndRoundTrip) {
    EXPECT_EQ(lapColor("#F26B1D"), QColor(0xF2, 0x6B, 0x1D));
    EXPECT_EQ(lapColor("#f26b1d"), QColor(0xF2, 0x6B, 0x1D));
    // In turn: no hash sign, five digits, seven digits, a letter that is not hexadecimal, and
    // nothing. Failure is reported as an invalid QColor, which lapColorOr then replaces with the
    // palette's orange.
    for (const char* bad : {"F26B1D", "#F26B1", "#F26B1D0", "#G26B1D", ""})
        EXPECT_FALSE(lapColor(bad).isValid()) << bad;
    EXPECT_EQ(lapColorOr("nada"), Palette::orange());
    // Half of 255 is 127.5 and has to come out as 128, which is 80 in hexadecimal; cutting it off
    // would give 7F.
    EXPECT_EQ(lapColorText(QColor::fromRgbF(1, 0.5, 0)), QStringLiteral("#FF8000"));
    EXPECT_EQ(lapColorText(lapColor("#4FA1FF")), QStringLiteral("#4FA1FF"));
}

TEST(PopoverPlace, APopoverOpensOnTheTrailingSideAndStaysOnScreen) {
    const QRect screen(0, 0, 1200, 800);
    // Beside the anchor, x is 100 + 200 + 8 = 308. QRect's centre of rows 300 to 329 is 314, and
    // 314 - 220 gives y = 94. In the last row 1108 + 380 would pass 1200, so x becomes 900 - 8 -
    // 380 = 512. At the bottom, y is held at 800 - 440 = 360.
    struct Case {
        QRect anchor;
        QSize size;
        QPoint at;
    } cases[] = {
        {{100, 300, 200, 30}, {380, 440}, {308, 94}},   // beside, centred on the anchor
        {{100, 20, 200, 30}, {380, 440}, {308, 0}},     // kept below the screen's top
        {{100, 780, 200, 20}, {380, 440}, {308, 360}},  // kept above its bottom
        {{900, 300, 200, 30}, {380, 440}, {512, 94}},   // no room at the right: on the left
    };
    for (const Case& c : cases) EXPECT_EQ(Popover::place(c.anchor, c.size, screen), c.at);
}
