// The sessions screen's decisions: groups and categories shown, what an action reaches, the texts
// of the title row, tiles and removal, the table's cells, marks and row menu, the sidebar's rows,
// and what showing a session's files opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Entries.h"
#include "ZavoraUI/database/ScreenRules.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Keeps the groups' order, so a comparison checks order as well as membership. The group without a
// value shows up as an empty string.
QStringList keys(const QList<DatabaseGroup>& groups) {
    QStringList out;
    for (const DatabaseGroup& g : groups) out << g.key;
    return out;
}

// Names the sessions by file, in list order, so that a failed comparison prints something
// readable.
QStringList files(const QList<DatabaseEntry>& entries) {
    QStringList out;
    for (const DatabaseEntry& e : entries) out << e.session.fileName;
    return out;
}

// A championship record as the rules take it: the categories are one text with a category on each
// line.
ChampionshipRecord copa(const QString& categories) {
    ChampionshipRecord c;
    c.name = QStringLiteral("Copa");
    c.category = categories;
    return c;
}

// Makes one "Copa" session for each entry of the list, the kart tag serving as the category. An
// empty entry leaves the tag unset instead of setting it to an empty text: {"Júnior", ""} gives
// s0.xrz with a category and s1.xrz without one.
QList<DatabaseEntry> copaSessions(const QStringList& karts) {
    QList<DatabaseEntry> out;
    int n = 0;
    for (const QString& k : karts) {
        E e = E().f(QStringLiteral("s%1.xrz").arg(n++))
                  .tag(DatabaseField::championship, QStringLiteral("Copa"));
        if (!k.isEmpty()) e.tag(DatabaseField::kart, k);
        out << e.make();
    }
    return out;
}

}  // namespace

TEST(ScreenRules, CategorySectionsFollowTheChampionshipsListThenTheLibrarysOrder) {
    // The sessions come in neither the list's order nor the alphabet's, so the order of the result
    // can only come from the rules. The list's text has stray spaces and a blank line, which must
    // neither hide "Sênior" nor make a section.
    const QList<DatabaseEntry> shown = copaSessions(
        {QStringLiteral("Super Light"), QStringLiteral("Sênior"), QString(),
         QStringLiteral("Junior"), QStringLiteral("júnior"), QStringLiteral("Júnior")});
    const auto groups = DatabaseRules::categoryGroups(
        shown, DatabaseGrouping::championship, QStringLiteral("Copa"),
        {copa(QStringLiteral("Júnior\n  Sênior \n\nGraduados"))}, DatabaseSort::newest);
    ASSERT_TRUE(groups);
    // "júnior" is placed by "Júnior" (case ignored, accents kept); "Junior" is not listed; the
    // listed "Graduados" has no session and no section; "Sem categoria" comes last.
    EXPECT_EQ(keys(*groups), QStringList({QStringLiteral("Júnior"), QStringLiteral("júnior"),
                                          QStringLiteral("Sênior"), QStringLiteral("Junior"),
                                          QStringLiteral("Super Light"), QString()}));
}

// The first four calls each break one condition: grouped by something else, no group chosen, the
// group without a championship chosen, and no session with a category. Each must give no value at
// all, which is different from an empty list of sections.
TEST(ScreenRules, CategorySectionsNeedAChosenChampionshipWithACategorizedSession) {
    const QList<DatabaseEntry> some = copaSessions({QStringLiteral("Júnior"), QString()});
    const QList<DatabaseEntry> none = copaSessions({QString(), QString()});
    const QList<ChampionshipRecord> records{copa(QStringLiteral("Júnior"))};
    const auto s = DatabaseSort::newest;
    EXPECT_FALSE(DatabaseRules::categoryGroups(some, DatabaseGrouping::driver,
                                               QStringLiteral("Copa"), records, s));
    // No value means that no group is chosen, while an empty key, as in the next call, means the
    // group of sessions without a championship. The rules for titles, narrowing and sidebar rows
    // keep the same distinction.
    EXPECT_FALSE(DatabaseRules::categoryGroups(some, DatabaseGrouping::championship, std::nullopt,
                                               records, s));
    EXPECT_FALSE(
        DatabaseRules::categoryGroups(some, DatabaseGrouping::championship, QString(), records, s));
    EXPECT_FALSE(DatabaseRules::categoryGroups(none, DatabaseGrouping::championship,
                                               QStringLiteral("Copa"), records, s));
    // A championship named with other letter case still gives its order; no record, the library's.
    const auto upper = DatabaseRules::categoryGroups(
        copaSessions({QStringLiteral("B"), QStringLiteral("A")}), DatabaseGrouping::championship,
        QStringLiteral("COPA"), {copa(QStringLiteral("B\nA"))}, s);
    // The record lists B before A, the reverse of the alphabet, so the result tells which order
    // was used: "COPA" finds the record and gives B, A, while "Outra" finds none and gives A, B.
    // The sessions are tagged "Copa" in both calls, so the function sections the list it is given
    // and does not filter it by the key.
    ASSERT_TRUE(upper);
    EXPECT_EQ(keys(*upper), QStringList({QStringLiteral("B"), QStringLiteral("A")}));
    const auto unknown = DatabaseRules::categoryGroups(
        copaSessions({QStringLiteral("B"), QStringLiteral("A")}), DatabaseGrouping::championship,
        QStringLiteral("Outra"), {copa(QStringLiteral("B\nA"))}, s);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(keys(*unknown), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
}

// "Ana" and "ana" are separate groups here, so choosing "ana" must not bring in the other. With no
// choice all three groups pass, and a key that no group has gives an empty list, not the whole
// library.
TEST(ScreenRules, AChosenGroupNarrowsToExactlyItsKey) {
    const QList<DatabaseEntry> entries{E().f("1").by("Ana"), E().f("2").by("ana"),
                                       E().f("3").by("Bia")};
    const auto groups = Browse::groups(entries, DatabaseGrouping::driver, DatabaseSort::newest);
    EXPECT_EQ(DatabaseRules::narrowed(groups, std::nullopt).size(), 3);
    EXPECT_EQ(keys(DatabaseRules::narrowed(groups, QStringLiteral("ana"))),
              QStringList({QStringLiteral("ana")}));
    EXPECT_TRUE(DatabaseRules::narrowed(groups, QStringLiteral("Carla")).isEmpty());
    // Flattens the groups back into one list of sessions; none is lost on the way.
    EXPECT_EQ(files(DatabaseRules::shown(groups)).size(), 3);
}

TEST(ScreenRules, ActionsReachOnlyTheMarkedSessionsThatAreShown) {
    const DatabaseEntry a = E().f("a.xrz"), b = E().f("b.xrz"), c = E().f("c.xrz");
    const QSet<QString> marked{b.id(), c.id(), QStringLiteral("gone#x")};
    // Of the marks b, c and "gone#x", only b is among the shown a and b, so an export or removal
    // would reach b alone.
    EXPECT_EQ(files(DatabaseRules::actedOn({a, b}, marked)), QStringList({"b.xrz"}));
    // "gone#x" left the library (deleted on another computer): it hides nothing.
    EXPECT_EQ(DatabaseRules::hiddenMarks({a, b}, marked, {a, b, c}), 1);
    // The last argument is the whole library. Here b is in it but not shown, which counts as one;
    // c and "gone#x" are not in it and do not count.
    EXPECT_EQ(DatabaseRules::hiddenMarks({a}, marked, {a, b}), 1);
    // The mark on b has no session in the library any more, so nothing is reported as hidden.
    EXPECT_EQ(DatabaseRules::hiddenMarks({a}, {b.id()}, {a}), 0);
    EXPECT_EQ(DatabaseRules::hiddenMarks({a, b, c}, {b.id()}, {a, b, c}), 0);
    EXPECT_EQ(DatabaseRules::hiddenMarksText(0), QString());
    EXPECT_EQ(DatabaseRules::hiddenMarksText(1), QStringLiteral("1 sessão marcada está oculta"));
    EXPECT_EQ(DatabaseRules::hiddenMarksText(3),
              QStringLiteral("3 sessões marcadas estão ocultas"));
}

TEST(ScreenRules, TitleRowAndRemovalTexts) {
    EXPECT_EQ(DatabaseRules::countText(0), QStringLiteral("0 sessões"));
    EXPECT_EQ(DatabaseRules::countText(1), QStringLiteral("1 sessão"));
    EXPECT_EQ(DatabaseRules::countText(2), QStringLiteral("2 sessões"));
    EXPECT_EQ(DatabaseRules::removalTitle(1), QStringLiteral("Excluir 1 sessão da Database?"));
    EXPECT_EQ(DatabaseRules::removalTitle(2), QStringLiteral("Excluir 2 sessões da Database?"));
    EXPECT_EQ(DatabaseRules::exportHelp(false),
              QStringLiteral("Marque as sessões que quer exportar"));
    EXPECT_EQ(DatabaseRules::exportHelp(true),
              QStringLiteral("Copiar os arquivos das sessões marcadas para uma pasta"));
    // An empty text means that removal is allowed; otherwise the text is the reason. Only its
    // presence is checked here, not its wording.
    EXPECT_TRUE(DatabaseRules::removalBlocked(false).isEmpty());
    EXPECT_FALSE(DatabaseRules::removalBlocked(true).isEmpty());
    const QList<DatabaseEntry> months{E().on("02/03/2024")};
    // The month group's key is year and month, "2024-03" for the date 02/03/2024, which is read
    // day first. The title turns that key into the month's name.
    EXPECT_EQ(DatabaseRules::title(DatabaseGrouping::month, std::nullopt, months),
              QStringLiteral("Todas as sessões"));
    EXPECT_EQ(DatabaseRules::title(DatabaseGrouping::month, QStringLiteral("2024-03"), months),
              QStringLiteral("Março de 2024"));
    EXPECT_EQ(DatabaseRules::title(DatabaseGrouping::driver, QString(), months),
              QStringLiteral("Sem piloto"));
}

// Each case gives the sessions and the values and details of the four tiles: sessions, best lap,
// drivers and tracks. In the second case the laps add up to 1 + 3 = 4, and the best lap is the
// smaller of 61234 and 70000 ms: one minute and 1234 ms, written 01:01:234.
TEST(ScreenRules, StatTilesSayWhatTheShownSessionsHold) {
    struct Case {
        QList<DatabaseEntry> entries;
        QStringList values;  // four tiles
        QStringList details;
    };
    // The last case has no usable best lap, one being zero and the other absent, so the tile shows
    // the dash. Their laps still count, 2 + 1 = 3.
    const QString dash = QStringLiteral("\u2014");
    const Case cases[] = {
        {{}, {"0", dash, "0", "0"}, {"0 voltas", "", "defina nas etiquetas", ""}},
        {{E().f("1").by("Ana").at("Granja").lap(61234, 1), E().f("2").by("Bia").lap(70000, 3)},
         {"2", "01:01:234", "2", "1"},
         {"4 voltas", "Ana · Granja", "", ""}},
        {{E().by("Ana").lap(45678, 1)}, {"1", "45:678", "1", "0"}, {"1 voltas", "Ana", "", ""}},
        {{E().on("13/01/2024").lap(45678, 2)},
         {"1", "45:678", "0", "0"},
         {"2 voltas", "13/01/2024", "defina nas etiquetas", ""}},
        {{E().lap(0, 2), E().lap(std::nullopt, 1)},
         {"2", dash, "0", "0"},
         {"3 voltas", "", "defina nas etiquetas", ""}},
    };
    // The best lap's detail joins driver and track when both are known, shows the driver alone
    // when there is no track, and in the case with neither falls back to the date.
    for (const Case& c : cases) {
        const auto tiles = DatabaseRules::statTiles(DatabaseStats(c.entries));
        QStringList values, details;
        for (const auto& t : tiles) values << t.value, details << t.detail;
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(details, c.details);
        EXPECT_EQ(tiles[0].title, QStringLiteral("Sessões"));
        EXPECT_TRUE(tiles[1].accent);
    }
}

TEST(ScreenRules, CellTextsShowTheDashAloneForMissingValues) {
    const QString dash = QStringLiteral("\u2014");
    DatabaseEntry emptyTag = E().by("Do arquivo");
    // The empty tag wins over the driver set above: the cell shows the dash and does not fall back
    // to "Do arquivo".
    emptyTag.tags.driver = QString();
    const DatabaseEntry plain =
        E().f(QString()).on("07/03/2024", "14:05:09").by("Ana").at("Granja").lap(61234, 7);
    // Covers the odd inputs: a time too short to cut to hours and minutes, which is shown as it
    // is, and a zero lap time and lap count, which read as missing.
    const DatabaseEntry bare = E().on("07/03/2024", "9").lap(0, 0).dev("x", QString());
    EXPECT_EQ(DBColumns::text(DBColumn::date, plain), QStringLiteral("07/03/2024  14:05"));
    EXPECT_EQ(DBColumns::text(DBColumn::date, bare), QStringLiteral("07/03/2024  9"));
    // File name and device stay blank when empty, unlike the other columns checked here, which
    // show the dash.
    EXPECT_EQ(DBColumns::text(DBColumn::file, plain), QString());
    EXPECT_EQ(DBColumns::text(DBColumn::driver, plain), QStringLiteral("Ana"));
    EXPECT_EQ(DBColumns::text(DBColumn::driver, emptyTag), dash);
    EXPECT_EQ(DBColumns::text(DBColumn::driver, bare), dash);
    EXPECT_EQ(DBColumns::text(DBColumn::championship, plain), dash);
    EXPECT_EQ(DBColumns::text(DBColumn::track, plain), QStringLiteral("Granja"));
    EXPECT_EQ(DBColumns::text(DBColumn::kart, plain), dash);
    EXPECT_EQ(DBColumns::text(DBColumn::best, plain), QStringLiteral("01:01:234"));
    EXPECT_EQ(DBColumns::text(DBColumn::best, bare), dash);
    EXPECT_EQ(DBColumns::text(DBColumn::laps, plain), QStringLiteral("7"));
    EXPECT_EQ(DBColumns::text(DBColumn::laps, bare), dash);
    EXPECT_EQ(DBColumns::text(DBColumn::device, bare), QString());
    // The columns as the kit lays them out.
    const TableColumn date = DBColumns::column(DBColumn::date);
    EXPECT_EQ(date.minWidth, 90);
    EXPECT_FALSE(date.hideable);
    EXPECT_TRUE(DBColumns::column(DBColumn::track).flexible);
    EXPECT_EQ(DBColumns::tableColumns().size(), 9);
}

// toggled adds or removes one mark and leaves the others alone. clicked makes the row the only
// mark, whatever was marked before, except that a row which already is the only mark is cleared.
TEST(ScreenRules, MarksAfterClicksAndTheMarkAllBox) {
    const DatabaseEntry a = E().f("a"), b = E().f("b"), c = E().f("c"), d = E().f("d");
    EXPECT_EQ(TableRules::toggled({}, a.id()), QSet<QString>({a.id()}));
    EXPECT_EQ(TableRules::toggled({a.id(), b.id()}, a.id()), QSet<QString>({b.id()}));
    EXPECT_EQ(TableRules::clicked({a.id()}, a.id()), QSet<QString>());
    EXPECT_EQ(TableRules::clicked({b.id(), c.id(), d.id()}, a.id()), QSet<QString>({a.id()}));
    EXPECT_EQ(TableRules::clicked({a.id(), b.id()}, a.id()), QSet<QString>({a.id()}));

    // With nothing shown the box stays unchecked even though a mark exists, so an empty table
    // never looks fully marked.
    EXPECT_EQ(TableRules::markAllState({}, {a.id()}), Qt::Unchecked);
    EXPECT_EQ(TableRules::markAll({}, {}), QSet<QString>());
    EXPECT_EQ(TableRules::markAllState({a, b}, {}), Qt::Unchecked);
    EXPECT_EQ(TableRules::markAllState({a, b}, {a.id()}), Qt::PartiallyChecked);
    // The state looks only at the shown sessions: c is marked but hidden, and the box is still
    // fully checked.
    EXPECT_EQ(TableRules::markAllState({a, b}, {a.id(), b.id(), c.id()}), Qt::Checked);
    // Marking all replaces the marks by the shown sessions, so the hidden c loses its mark while b
    // gains one.
    EXPECT_EQ(TableRules::markAll({a, b}, {a.id(), c.id()}), QSet<QString>({a.id(), b.id()}));
    // All shown ones marked: everything is cleared, hidden marks too.
    EXPECT_EQ(TableRules::markAll({a, b}, {a.id(), b.id(), c.id()}), QSet<QString>());
}

// A menu opened on an unmarked row acts on that row alone and leaves the marks out of it, while on
// a marked row it acts on all marked sessions that are shown. Labels and targets must agree, since
// the label tells the user how many sessions the action will reach.
TEST(ScreenRules, TheRowMenuActsOnTheRowOrOnTheMarkedSessionsShown) {
    DatabaseEntry a = E().f("a"), b = E().f("b"), c = E().f("c"), d = E().f("d");
    const QList<DatabaseEntry> shown{a, b, c, d};
    const QSet<QString> three{b.id(), c.id(), d.id()};
    const auto onOther = TableRules::rowMenu(a, shown, three, true);
    EXPECT_EQ(onOther.exportLabel, QStringLiteral("Exportar sessão…"));
    EXPECT_EQ(onOther.removeLabel, QStringLiteral("Excluir sessão…"));
    EXPECT_EQ(onOther.targets, QSet<QString>({a.id()}));
    const auto onMarked = TableRules::rowMenu(b, shown, three, true);
    EXPECT_EQ(onMarked.exportLabel, QStringLiteral("Exportar 3 sessões…"));
    EXPECT_EQ(onMarked.removeLabel, QStringLiteral("Excluir 3 sessões…"));
    EXPECT_EQ(onMarked.targets, three);
    // A mark the search hides is not reached from the menu.
    const auto hidden = TableRules::rowMenu(b, {a, b, c}, three, true);
    EXPECT_EQ(hidden.exportLabel, QStringLiteral("Exportar 2 sessões…"));
    EXPECT_EQ(hidden.targets, QSet<QString>({b.id(), c.id()}));
    EXPECT_TRUE(onMarked.open);
    // The last argument switches opening off by itself, even for a session whose file exists.
    EXPECT_FALSE(TableRules::rowMenu(a, shown, {}, false).open);
    // The list `shown` holds copies made earlier, so only the row passed in lacks its file. That
    // is enough to disable opening.
    a.fileExists = false;
    EXPECT_FALSE(TableRules::rowMenu(a, shown, {}, true).open);
}

// Without groups the table is one section, "todas", that holds everything and has no group. A list
// of groups that is empty gives no section at all, so the two inputs must not be mixed up.
TEST(ScreenRules, SectionsOfTheTable) {
    const QList<DatabaseEntry> entries{E().f("a").by("Ana"), E().f("b")};
    const auto plain = TableRules::sections(entries, std::nullopt);
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].id, QStringLiteral("todas"));
    EXPECT_FALSE(plain[0].group);
    EXPECT_EQ(plain[0].entries.size(), 2);
    EXPECT_TRUE(TableRules::sections(entries, QList<DatabaseGroup>()).isEmpty());
    const auto grouped = TableRules::sections(
        entries, Browse::groups(entries, DatabaseGrouping::driver, DatabaseSort::newest));
    ASSERT_EQ(grouped.size(), 2);
    // A section's id is "g:" followed by the group's key. The group without a driver has an empty
    // key and so the bare "g:", which stays distinct from "todas".
    EXPECT_EQ(grouped[0].id, QStringLiteral("g:Ana"));
    EXPECT_EQ(grouped[1].id, QStringLiteral("g:"));
    EXPECT_EQ(grouped[1].group->title, QStringLiteral("Sem piloto"));
}

// Zero and negative lap times are not times: the best over all is 57000, although 0 and -5 are
// smaller, and the row of "ana" has none. "ana" comes before "Bia" because letter case is ignored
// in the order, and the group without a driver is last whatever its title.
TEST(ScreenRules, SidebarRowsWithCountsBestLapsAndTheEmptyGroupLast) {
    const QList<DatabaseEntry> entries{E().f("1").by("Bia").lap(58000), E().f("2").by("ana").lap(0),
                                       E().f("3").lap(-5), E().f("4").by("Bia").lap(57000)};
    const auto rows = SidebarRules::rows(entries, DatabaseGrouping::driver, std::nullopt);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].title, QStringLiteral("Todas as sessões"));
    EXPECT_EQ(rows[0].count, 4);
    EXPECT_EQ(rows[0].bestLapMs, 57000);
    EXPECT_TRUE(rows[0].selected);
    EXPECT_EQ(rows[1].title, QStringLiteral("ana"));
    EXPECT_FALSE(rows[1].bestLapMs);
    EXPECT_EQ(rows[2].title, QStringLiteral("Bia"));
    EXPECT_EQ(rows[2].count, 2);
    EXPECT_EQ(rows[3].title, QStringLiteral("Sem piloto"));
    EXPECT_TRUE(rows[3].muted);
    EXPECT_EQ(rows[3].key, QString());
    EXPECT_EQ(SidebarRules::bestLine(rows[0].bestLapMs), QStringLiteral("Melhor 57:000"));
    EXPECT_EQ(SidebarRules::bestLine(rows[1].bestLapMs), QString());
    EXPECT_EQ(SidebarRules::bestLine(qint64(0)), QString());

    // An empty key selects the row of sessions without a driver, not the row of all sessions,
    // which is selected only when no key is given.
    const auto chosen = SidebarRules::rows(entries, DatabaseGrouping::driver, QString());
    EXPECT_FALSE(chosen[0].selected);
    EXPECT_TRUE(chosen[3].selected);
    // A chosen driver who has no sessions left selects no row; the choice does not silently fall
    // back to all sessions.
    const auto gone =
        SidebarRules::rows(entries, DatabaseGrouping::driver, QStringLiteral("Carla"));
    for (const auto& r : gone) EXPECT_FALSE(r.selected) << r.title.toStdString();

    // The row of all sessions stays in an empty library, with a count of zero and no best lap.
    const auto empty = SidebarRules::rows({}, DatabaseGrouping::driver, std::nullopt);
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].count, 0);
    EXPECT_FALSE(empty[0].bestLapMs);
}

TEST(ScreenRules, MonthRowsNewestFirstAndTheSessionsWithoutDateLast) {
    // Dates are read day first, so 02/03/2024 is in March and 10/11/2023 in November. The entries
    // are given out of order to show that the rows are sorted by month.
    const QList<DatabaseEntry> entries{E().f("1").on("10/11/2023"), E().f("2").on(QString()),
                                       E().f("3").on("02/03/2024")};
    const auto rows = SidebarRules::rows(entries, DatabaseGrouping::month, std::nullopt);
    QStringList titles;
    for (const auto& r : rows) titles << r.title;
    EXPECT_EQ(titles,
              QStringList({"Todas as sessões", "Março de 2024", "Novembro de 2023", "Sem data"}));
    // The four counts differ, so each result shows which argument a section takes: the first for
    // sessions, the last for championships. The math channels section has no count at all, which
    // is not the same as zero.
    EXPECT_EQ(SidebarRules::sectionCount(DatabaseSection::sessions, 7, 1, 2, 3), 7);
    EXPECT_EQ(SidebarRules::sectionCount(DatabaseSection::championships, 7, 1, 2, 3), 3);
    EXPECT_FALSE(SidebarRules::sectionCount(DatabaseSection::mathChannels, 7, 1, 2, 3));
}

TEST(ScreenRules, ShowingASessionOpensItsFilesOrAnExistingFolderNeverAFile) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Zavora");
    const QString day = root + QStringLiteral("/Kart 7/2024-03-07");
    QDir().mkpath(day);
    // Creates an empty file, since only its existence matters to the plan. A failed assertion here
    // leaves the lambda only: the failure is recorded and the test goes on.
    const auto touch = [](const QString& p) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    DatabaseEntry e = E();
    e.root = root;
    e.record.xrzPath = day + QStringLiteral("/a.xrz");
    e.record.xrkPath = day + QStringLiteral("/a.xrk");
    // Neither file: the folder that holds them.
    EXPECT_EQ(revealPlan(e), (RevealPlan{{}, QDir::cleanPath(day)}));
    // The files are added one at a time: a file that exists is listed and the missing one left
    // out, and once there is a file to show, no folder is given. With both present, the xrz comes
    // before the xrk.
    touch(day + QStringLiteral("/a.xrz"));
    EXPECT_EQ(revealPlan(e), (RevealPlan{{day + QStringLiteral("/a.xrz")}, std::nullopt}));
    touch(day + QStringLiteral("/a.xrk"));
    EXPECT_EQ(revealPlan(e).files,
              QStringList({day + QStringLiteral("/a.xrz"), day + QStringLiteral("/a.xrk")}));
    // A folder that is gone is not opened (and the file name never is).
    DatabaseEntry gone = e;
    // This day folder was never created. The plan stays empty and does not climb to the library's
    // root, which does exist.
    gone.record.xrzPath = root + QStringLiteral("/Outro/2024-01-01/b.xrz");
    // The copy still names a.xrk, which exists by now and would be shown, so it is cleared to
    // leave the missing path alone.
    gone.record.xrkPath.reset();
    EXPECT_EQ(revealPlan(gone), RevealPlan{});
    // A stored path outside the library is not touched, even when it exists.
    DatabaseEntry outside = e;
    outside.record.xrzPath = dir.path() + QStringLiteral("/fora.xrz");
    outside.record.xrkPath.reset();
    // The file really exists, and so does its folder, so the empty plan can only come from the
    // path being outside the root.
    touch(outside.record.xrzPath);
    EXPECT_EQ(revealPlan(outside), RevealPlan{});
}
