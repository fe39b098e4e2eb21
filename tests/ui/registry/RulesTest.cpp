// The registry screens' rules as tables: the kinds, the search, the list texts, the table's
// columns, cells and resize rule, the card texts, the editor's texts and the category rows; and
// the statistics index against the library's own per-record answers.
#include <gtest/gtest.h>

#include "Harness.h"
#include "ZavoraUI/database/registry/RegistryIndex.h"
#include "ZavoraUI/database/registry/RegistryRules.h"
#include "ZavoraUI/database/registry/RegistrySpec.h"
#include "ZavoraUI/kit/ColumnWidths.h"
#include "ZavoraUI/kit/Fmt.h"

namespace zavora {
namespace {

using namespace RegistryRules;

// The number and category default to empty, so a case spells out just the fields it depends on;
// the dash name is not set here, nor are the notes.
DriverRecord driver(const QString& name, const QString& number = {}, const QString& category = {}) {
    DriverRecord d;
    d.name = name;
    d.number = number;
    d.category = category;
    return d;
}

TrackRecord track(const QString& name, const QString& city = {}) {
    TrackRecord t;
    t.name = name;
    t.city = city;
    return t;
}

// The form and the table are not one to one: championships have six form fields, yet the columns
// below keep just the name and add the two statistics columns.
TEST(RegistryKinds, FieldsInFormOrderAndTheTableColumnsTheyGive) {
    QStringList titles;
    for (const RegistryField& f : RegistrySpec::championships().fields) titles.append(f.title);
    EXPECT_EQ(titles, (QStringList{"Nome", "Pista", "Local", "Temporada", "Categorias", "Notas"}));

    struct Case {
        RegistrySpec spec;
        QStringList columns;
    } cases[] = {
        {RegistrySpec::drivers(),
         {"Nome", "Número", "Categoria", "Peso (kg)", "Sessões", "Melhor volta"}},
        {RegistrySpec::tracks(), {"Nome", "Cidade", "Sentido", "Sessões", "Melhor volta"}},
        {RegistrySpec::championships(), {"Nome", "Sessões", "Melhor volta"}},
    };
    for (const Case& c : cases) {
        QStringList got;
        for (const TableColumn& col : columns(c.spec)) got.append(col.title);
        EXPECT_EQ(got, c.columns) << c.spec.title.toStdString();
    }
    // The checks below go by position, in the title order just tested: 0 name, 1 number, 2
    // category, 3 weight, 4 sessions, 5 best lap.
    const QList<TableColumn> d = columns(RegistrySpec::drivers());
    // 160 is the width and 80 the minimum. ResizeRule below depends on both, so changing either
    // here changes its expected numbers too.
    EXPECT_EQ(d.first(), (TableColumn{"name", "Nome", 160, 80, true, true}));
    // Fields give way from the last one, then the count; the best lap is squeezed only to a
    // width that keeps it whole.
    EXPECT_EQ(d.at(1), (TableColumn{"number", "Número", d.at(1).width, 44, false, true, 0, 2}));
    // The last value is the drop rank and the highest goes first: weight 4, category 3, number 2,
    // sessions 1.
    EXPECT_EQ(d.at(2), (TableColumn{"category", "Categoria", 110, 44, false, true, 0, 3}));
    EXPECT_EQ(d.at(3).dropRank, 4);
    EXPECT_EQ(d.at(4), (TableColumn{"sessions", "Sessões", 70, 44, false, true, 0, 1}));
    // No drop rank is given, so the default has to match. The 92 is the width the column can be
    // squeezed to, 4 less than its normal 96.
    EXPECT_EQ(d.last(), (TableColumn{"best", "Melhor volta", 96, 44, false, true, 92}));
    EXPECT_EQ(RegistrySpec::drivers().widthsKey, "colunasPilotos");
    // The id and the title differ here, so fields are looked up by id. The temporary spec lasts
    // until the end of the statement, long enough for this one read.
    EXPECT_EQ(RegistrySpec::championships().field("city")->title, "Local");
}

TEST(RegistryKinds, TheDashNameIsAPlainTextAndEmptyMeansAbsent) {
    const RegistrySpec drivers = RegistrySpec::drivers();  // the field lives in the spec
    const RegistryField& dash = *drivers.field("dash");
    RegistryItem item = driver("Ana");
    EXPECT_EQ(dash.get(item), "");
    // Two spaces are a real value and are kept untrimmed; a setter that trimmed would turn them
    // into an absent name.
    dash.set(item, "  ");
    EXPECT_EQ(std::get<DriverRecord>(item).mychronName, std::optional<QString>("  "));
    // The field holds the two spaces at this point, so the check proves that an empty text clears
    // a value and not merely that none was there.
    dash.set(item, "");
    EXPECT_FALSE(std::get<DriverRecord>(item).mychronName.has_value());
}

// The words may be found in different fields: "27 light" takes 27 from the number and light from
// the category, and fails as soon as one of them is missing. A search without words, empty or just
// spaces, lets the record through.
TEST(RegistrySearch, WordsMustAllOccurIgnoringCaseAndAccents) {
    const RegistrySpec tracks = RegistrySpec::tracks();
    const RegistrySpec drivers = RegistrySpec::drivers();
    DriverRecord noted = driver("Carla Dias");
    noted.notes = "Prefere chassi Tony";
    noted.mychronName = "CDIAS";
    struct Case {
        const RegistrySpec& spec;
        RegistryItem item;
        QString search;
        bool passes;
    } cases[] = {
        {tracks, track("Interlagos", "São Paulo - SP"), "sao pau", true},
        {tracks, track("Interlagos", "São Paulo - SP"), "SÃO", true},
        {tracks, track("Interlagos", "São Paulo - SP"), "sao rio", false},
        {tracks, track("Granja"), "   ", true},
        {tracks, track("Granja"), "", true},
        {drivers, driver("João", "27", "Light"), "27 light", true},
        {drivers, driver("João", "27", "Pesado"), "27 light", false},
        {drivers, driver("João", "12", "Light"), "27 light", false},
        {drivers, noted, "chassi", true},  // notes are searched
        {drivers, noted, "cdias", true},   // and the dash name
    };
    for (const Case& c : cases)
        EXPECT_EQ(passes(c.spec, c.item, c.search), c.passes) << c.search.toStdString();
}

TEST(RegistryList, TextsOfTheHeaderCountAndEmptyPage) {
    const RegistrySpec d = RegistrySpec::drivers();
    const RegistrySpec t = RegistrySpec::tracks();
    EXPECT_EQ(searchPlaceholder(d), "Buscar pilotos…");
    EXPECT_EQ(countLine(d, 1), "1 piloto");
    EXPECT_EQ(countLine(d, 2), "2 pilotos");
    // Zero takes the plural; of the counts tested, 1 alone takes the singular.
    EXPECT_EQ(countLine(t, 0), "0 pistas");
    EXPECT_EQ(countLine(RegistrySpec::championships(), 12), "12 campeonatos");
    // The words agree with each kind's noun in gender.
    EXPECT_EQ(emptyTitle(d), "Nenhum piloto cadastrado");
    EXPECT_EQ(emptyTitle(t), "Nenhuma pista cadastrada");
    EXPECT_EQ(emptyTitle(RegistrySpec::championships()), "Nenhum campeonato cadastrado");
}

// The header row of 320 points of title and spacing plus a 200-point search: the add button
// loses its title first, then the search narrows to its placeholder and no further.
TEST(RegistryList, TheHeaderNarrowsByTheAddButtonsTitleThenTheSearch) {
    // With these widths the whole row needs 320 + 200 + 150 = 670. With the icon alone it needs
    // 320 + 200 + 35 = 555, so 554 takes one point from the search (199) and 505 brings it to its
    // minimum of 150. At 300 the row no longer fits, and the search still stays at 150.
    HeaderWidths w;
    w.title = 296;  // with 2 × 12 of spacing: 320
    w.addFull = 150;
    w.addIcon = 35;
    w.search = 200;
    w.searchMin = 150;
    struct Case {
        int width;
        // The first value tells whether the add button has lost its title, the second is the width
        // of the search.
        HeaderForm form;
    } cases[] = {
        {900, {false, 200}},
        {670, {false, 200}},  // exactly the whole row
        {669, {true, 200}},
        {555, {true, 200}},
        {554, {true, 199}},
        {505, {true, 150}},
        {300, {true, 150}},  // never under the placeholder
    };
    for (const Case& c : cases) EXPECT_EQ(headerForm(c.width, w), c.form) << c.width;
}

TEST(RegistryTable, CellTexts) {
    const RegistrySpec d = RegistrySpec::drivers();
    const RegistryItem ana = driver("Ana", "", "Light");
    RegistryStats none;
    // The best lap is held in whole milliseconds while Fmt::lap takes seconds, hence 65432 here
    // and 65.432 below.
    RegistryStats used{4, 65432, std::nullopt};
    EXPECT_EQ(cellText(d, ana, "name", none), "Ana");
    EXPECT_EQ(cellText(d, ana, "number", none), Fmt::missing);
    EXPECT_EQ(cellText(d, ana, "category", none), "Light");
    // A count of zero is a known answer and is shown as "0"; the missing mark is for an empty
    // field or an absent best lap.
    EXPECT_EQ(cellText(d, ana, "sessions", none), "0");
    EXPECT_EQ(cellText(d, ana, "best", none), Fmt::missing);
    EXPECT_EQ(cellText(d, ana, "sessions", used), "4");
    EXPECT_EQ(cellText(d, ana, "best", used), Fmt::lap(65.432));
    // An unknown column id gives the missing mark instead of failing.
    EXPECT_EQ(cellText(d, ana, "nothing", used), Fmt::missing);
}

// Dragging a header edge: the slack the layout gave the flexible column is taken off, the width
// kept within the column's minimum and 640, rounded halves away from zero.
TEST(RegistryTable, ResizeRule) {
    // The list needs a name of its own, because the two columns below are references into it.
    const QList<TableColumn> cols = columns(RegistrySpec::drivers());
    const TableColumn& name = cols.at(0);
    const TableColumn& number = cols.at(1);
    // The edge is dragged at the drawn width, but the width stored is the one before the layout
    // adds slack. Were the slack not taken off, the name column would take those 200 points into
    // its stored width.
    const QHash<QString, double> drawn{{"name", 360}, {"number", 70}};  // name has 200 of slack
    struct Case {
        const TableColumn& column;
        double proposed;
        double stored;
    } cases[] = {
        {name, 400, 200},     // 400 − (360 − 160)
        {name, 220, 80},      // 20 after the slack: the minimum
        {number, 10, 44},     // below the minimum
        {number, 900, 640},   // above the maximum
        {number, 120.5, 121}, // halves away from zero
        {number, 120.4, 120},
    };
    for (const Case& c : cases) {
        // Each case starts with nothing stored, so the width kept by one case cannot change the
        // slack worked out in the next.
        ColumnWidths w;
        EXPECT_EQ(w.resized(c.column, c.proposed, drawn), c.stored)
            << c.column.id.toStdString() << " " << c.proposed;
        // The call must both return the new width and keep it under the column's id.
        EXPECT_EQ(w.stored.value(c.column.id), c.stored);
    }
}

TEST(RegistryCards, TextsOfTrackAndChampionshipCards) {
    const RegistrySpec t = RegistrySpec::tracks();
    const RegistrySpec c = RegistrySpec::championships();
    struct Case {
        const RegistrySpec& spec;
        RegistryItem item;
        // In order: the statistics, the track's name, the number of maps, the number of drivers
        // and the categories. A track card uses the map count in its subtitle, a championship card
        // the driver count in its use line.
        CardFacts facts;
        QString subtitle, category, use, hint;
        // True in the rows with a named category, even where the line shows the single name
        // "Júnior" and no number; false where the only category is the unnamed one.
        bool counted;
    };
    ChampionshipRecord copa;
    copa.name = "Copa";
    copa.location = "Birigui - SP";
    const ChampionshipCategory junior{"Júnior", 2, 1, 61000};
    // An empty name stands for the sessions without a category. It is left out of the category
    // line when a named one exists, and alone it reads "Sem categorias".
    const ChampionshipCategory noneCat{"", 1, 1, std::nullopt};
    Case cases[] = {
        {t, track("Granja", "Cotia"), {{0, {}, {}}, "Granja", 2, 0, {}}, "Cotia · 2 mapas", "",
         "0 sessões", "Abra a pista para criar a partir de uma sessão", false},
        {t, track("Granja", "Cotia"), {{1, {}, {}}, "Granja", 1, 0, {}}, "Cotia · 1 mapa", "",
         "1 sessão", "Abra a pista para criar a partir de uma sessão", false},
        {t, track("Granja"), {{0, {}, {}}, "Granja", 0, 0, {}}, Fmt::missing, "", "0 sessões",
         "Abra a pista para criar a partir de uma sessão", false},
        {c, copa, {{1, {}, {}}, "Interlagos", 0, 2, {noneCat}}, "Interlagos · Birigui - SP",
         "Sem categorias", "1 sessão · 2 pilotos", "Crie o mapa em Pistas → Interlagos", false},
        {c, copa, {{3, {}, {}}, "", 0, 1, {junior, noneCat}}, "Birigui - SP", "Júnior",
         "3 sessões · 1 piloto", "Defina a pista do campeonato", true},
        {c, copa, {{3, {}, {}}, "", 0, 1, {junior, junior, junior}}, "Birigui - SP",
         "3 categorias", "3 sessões · 1 piloto", "Defina a pista do campeonato", true},
    };
    for (const Case& k : cases) {
        const CardText text = cardText(k.spec, k.item, k.facts);
        EXPECT_EQ(text.subtitle, k.subtitle);
        EXPECT_EQ(text.categoryLine, k.category);
        EXPECT_EQ(text.categoriesCounted, k.counted);
        EXPECT_EQ(text.useLine, k.use);
        EXPECT_EQ(text.mapHint, k.hint);
    }
    // The rows above have no best lap, so the card's lap text is checked separately.
    CardFacts fast{{2, 65432, {}}, "Granja", 0, 0, {}};
    EXPECT_EQ(cardText(t, track("Granja"), fast).best, Fmt::lap(65.432));
}

TEST(RegistryEditorTexts, TitleCaptionsAndTheDeleteConfirmation) {
    const RegistrySpec d = RegistrySpec::drivers();
    // For a new record the name passed in is ignored.
    EXPECT_EQ(editorTitle(d, true, "Ana"), "Novo piloto");
    EXPECT_EQ(editorTitle(d, false, "Ana Souza"), "Ana Souza");
    EXPECT_EQ(caption(*d.field("name")), "Nome *");
    EXPECT_EQ(caption(*d.field("number")), "Número");
    EXPECT_EQ(deleteTitle(RegistrySpec::tracks(), "Interlagos"), "Excluir pista \"Interlagos\"?");
    EXPECT_EQ(deleteMessage(0), "Nenhuma sessão usa esse cadastro.");
    EXPECT_EQ(deleteMessage(3), "As 3 sessões continuam com esse nome nas etiquetas.");
}

TEST(CategoryRowRules, TextsMovesAndDeletes) {
    const ChampionshipCategory one{"Júnior", 1, 1, 61000};
    const ChampionshipCategory two{"Sênior", 2, 0, std::nullopt};
    const ChampionshipCategory none{"", 3, 2, std::nullopt};
    // Two types are called CategoryRow, the editor's row here and the pair of names that savePairs
    // returns, so both are written with their namespace.
    QList<RegistryRules::CategoryRow> rows = categoryRows({one, two, none});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rowText(rows[0]), "Júnior");
    EXPECT_EQ(rowText(rows[2]), "Sem categoria");
    EXPECT_EQ(rowStatsLine(rows[0]), "1 sessão · 1 piloto");
    EXPECT_EQ(rowStatsLine(rows[1]), "2 sessões · 0 pilotos");
    // This category has two sessions and no drivers: the sessions alone are enough to block the
    // delete.
    EXPECT_EQ(deleteHelp(rows[1]), "Há sessões nesta categoria");
    EXPECT_FALSE(canDelete(rows[1]));
    EXPECT_FALSE(canDelete(rows[2]));

    // Moves: the first cannot go up; nothing moves below the no-category row, which never moves.
    EXPECT_FALSE(canMoveUp(rows, 0));
    EXPECT_TRUE(canMoveDown(rows, 0));
    // Row 1 is not the last, but the row under it is the no-category one, which keeps its place at
    // the end.
    EXPECT_FALSE(canMoveDown(rows, 1));
    EXPECT_FALSE(canMoveUp(rows, 2));
    EXPECT_FALSE(canMoveDown(rows, 2));

    // An added row goes just above the no-category row, reads "Nova categoria" and can go.
    EXPECT_EQ(insertionIndex(rows), 2);
    // Its name is as empty as that of the no-category row, so the name alone cannot tell them
    // apart. What marks it as new is the absent original name and the absent statistics.
    const RegistryRules::CategoryRow added{QUuid::createUuid(), std::nullopt, "", std::nullopt};
    // The index is worked out before the insertion: the new row lands at 2 and the no-category row
    // moves to 3.
    rows.insert(insertionIndex(rows), added);
    EXPECT_EQ(rowText(rows[2]), "Nova categoria");
    // Without statistics there is no line at all, rather than one that counts zero sessions.
    EXPECT_FALSE(rowStatsLine(rows[2]).has_value());
    EXPECT_TRUE(canDelete(rows[2]));
    EXPECT_EQ(deleteHelp(rows[2]), "Excluir categoria");
    // With no no-category row to stay above, the new row goes to the end.
    EXPECT_EQ(insertionIndex(categoryRows({one})), 1);

    // The save leaves the no-category row out and passes the others as (old, new).
    rows[0].name = "Junior A";
    const QList<zavora::CategoryRow> pairs = savePairs(rows);
    // Four rows less the no-category one.
    ASSERT_EQ(pairs.size(), 3);
    // Renaming the row changed its current name alone; the original is kept so that the save can
    // pair the two.
    EXPECT_EQ(pairs[0].old, std::optional<QString>("Júnior"));
    EXPECT_EQ(pairs[0].now, "Junior A");
    // The added row has no old name, which sets a new category apart from a renamed one.
    EXPECT_FALSE(pairs[2].old.has_value());
}

// One pass over the sessions answers what the library answers record by record.
TEST(RegistryIndex, AgreesWithTheLibraryForEveryRecordOfTheStagedLibrary) {
    test::Library lib;
    SessionDatabase& db = lib.db();
    // This one list goes to the database, to the three indexes and to the library's own functions,
    // so both sides answer from the same sessions.
    const QList<DatabaseEntry> entries = lib.store->databaseEntries();
    db.adopt(entries);
    const RegistryIndex drivers(entries, RegistryKind::drivers);
    const RegistryIndex tracks(entries, RegistryKind::tracks);
    const RegistryIndex champs(entries, RegistryKind::championships);
    // Counts the drivers with at least one session. Two sides that found nothing would agree as
    // well, so the check after the loops asks for at least three.
    int used = 0;
    for (const DriverRecord& r : db.items<DriverRecord>()) {
        EXPECT_EQ(drivers.stats(r.name), SessionDatabase::stats(r, entries)) << r.name.toStdString();
        used += drivers.stats(r.name).sessions > 0;
    }
    for (const TrackRecord& r : db.items<TrackRecord>())
        EXPECT_EQ(tracks.stats(r.name), SessionDatabase::stats(r, entries)) << r.name.toStdString();
    for (const ChampionshipRecord& r : db.items<ChampionshipRecord>()) {
        EXPECT_EQ(champs.stats(r.name), SessionDatabase::stats(r, entries));
        EXPECT_EQ(champs.track(r), SessionDatabase::track(r, entries));
        EXPECT_EQ(champs.drivers(r), SessionDatabase::drivers(r, entries));
        EXPECT_EQ(champs.categories(r), SessionDatabase::categories(r, entries));
    }
    EXPECT_GE(used, 3);
    // Case does not matter, as in the library.
    EXPECT_EQ(drivers.stats("JOÃO SILVA"), drivers.stats("João Silva"));
    // A name that no session uses gives the default, empty statistics.
    EXPECT_EQ(drivers.stats("Ninguém"), RegistryStats{});
}

}  // namespace
}  // namespace zavora
