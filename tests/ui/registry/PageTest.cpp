// The registry pages through their real widgets over the staged library: the adoption of names
// found in the sessions, the search and the count, the empty page, opening and closing the
// editor, the library's refusals in the error line (no second record), a rename that the
// sessions follow after the library is reopened, the delete confirmation, a championship's
// category rows, the drivers' table columns and a track rename that keeps the track's settings.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include "Harness.h"
#include "Pixels.h"
#include "ZavoraUI/database/maps/TrackMapsSection.h"
#include "ZavoraUI/database/registry/CategoryRows.h"
#include "ZavoraUI/database/registry/RegistryCards.h"
#include "ZavoraUI/database/registry/RegistryData.h"
#include "ZavoraUI/database/registry/RegistryEditor.h"
#include "ZavoraUI/database/registry/RegistryModel.h"
#include "ZavoraUI/database/registry/RegistryTable.h"
#include "ZavoraUI/kit/AddButton.h"
#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "ZavoraUI/kit/ScreenPieces.h"

namespace zavora {
namespace {

using test::Library;
using test::retype;
using test::spin;
using test::waitUntil;

QStringList names(const RegistryPage& page) {
    QStringList out;
    for (int r = 0; r < page.model().rowCount(); ++r)
        out.append(RegistryItems::name(page.model().item(r)));
    return out;
}

QPushButton* buttonOf(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return static_cast<QPushButton*>(b);
    return nullptr;
}

TEST(RegistryPage, AdoptsTheNamesOfTheSessionsWhenShownAndCountsWhatTheSearchLeaves) {
    Library lib;
    EXPECT_TRUE(lib.db().items<DriverRecord>().isEmpty());
    auto page = lib.page(RegistryKind::drivers);
    ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > 0; }));
    const QStringList all = names(*page);
    EXPECT_TRUE(all.contains("João Silva"));
    EXPECT_TRUE(all.contains("Ana Souza"));
    EXPECT_FALSE(page->showsEmptyPage());
    ASSERT_TRUE(page->table());
    EXPECT_EQ(page->countLabel()->text(), QString::number(all.size()) + " pilotos");

    page->setSearch("joao");
    EXPECT_EQ(names(*page), QStringList{"João Silva"});
    EXPECT_EQ(page->countLabel()->text(), "1 piloto");
    page->setSearch("ninguém aqui");
    EXPECT_EQ(page->countLabel()->text(), "0 pilotos");
    page->setSearch("   ");
    EXPECT_EQ(names(*page), all);

    // The table's statistics are the library's.
    const int row = int(all.indexOf("João Silva"));
    const auto joao = lib.record<DriverRecord>("João Silva");
    EXPECT_EQ(page->model().stats(row),
              SessionDatabase::stats(*joao, lib.store->databaseEntries()));
}

TEST(RegistryPage, AnEmptyKindShowsItsEmptyPageAndItsButtonOpensANewForm) {
    Library lib(false);
    auto page = lib.page(RegistryKind::tracks);
    EXPECT_TRUE(page->showsEmptyPage());
    page->setSearch("qualquer");
    EXPECT_TRUE(page->showsEmptyPage());
    page->emptyAddButton()->click();
    spin();
    EXPECT_FALSE(page->showsEmptyPage());
    ASSERT_TRUE(page->editor());
    EXPECT_EQ(page->editor()->titleLabel()->text(), "Nova pista");
    EXPECT_EQ(page->editor()->mainButton()->text(), "Cadastrar");
    EXPECT_FALSE(page->editor()->deleteButton());
    EXPECT_FALSE(page->editor()->showSessionsButton());
    EXPECT_FALSE(page->editor()->maps());
    EXPECT_EQ(page->countLabel()->text(), "0 pistas");
    EXPECT_TRUE(page->cards());

    // A name of spaces is refused with the library's text; the form stays.
    retype(page->editor()->lineEdit("name"), "   ");
    page->editor()->mainButton()->click();
    spin();
    ASSERT_TRUE(page->editor());
    EXPECT_EQ(page->editor()->errorLabel()->text(), "Informe o nome.");
    EXPECT_TRUE(page->editor()->errorLabel()->isVisibleTo(page->editor()));

    // Return in a field saves like the button; the list then shows the record.
    retype(page->editor()->lineEdit("name"), "  Interlagos ");
    retype(page->editor()->lineEdit("city"), "São Paulo - SP");
    QTest::keyClick(page->editor()->lineEdit("city"), Qt::Key_Return);
    // (The search typed on the empty page still filters the list: nothing matches "qualquer".)
    ASSERT_TRUE(waitUntil([&] { return page->data().all().size() == 1; }));
    EXPECT_EQ(page->model().rowCount(), 0);
    EXPECT_FALSE(page->editor());
    EXPECT_EQ(lib.db().items<TrackRecord>().first().name, "Interlagos");
    page->setSearch("sao pau");
    EXPECT_EQ(names(*page), QStringList{"Interlagos"});
}

// In a narrow window the add button shows its icon alone, with its title kept as the tooltip
// and accessible name; widened again it shows the title whole.
TEST(RegistryPage, ANarrowHeaderKeepsTheAddButtonsTitleWholeOrHidesIt) {
    Library lib(false);
    auto page = lib.page(RegistryKind::championships);
    struct Case {
        int width;
        bool iconOnly;
    } cases[] = {{1000, false}, {500, true}, {760, false}};
    for (const Case& c : cases) {
        page->resize(c.width, 600);
        spin();
        HeaderButton* add = page->addButton();
        EXPECT_EQ(add->isIconOnly(), c.iconOnly) << c.width;
        EXPECT_EQ(add->accessibleName(), "Novo campeonato");
        if (c.iconOnly) {
            EXPECT_TRUE(add->toolTip().startsWith("Novo campeonato"))
                << add->toolTip().toStdString();
        } else {
            // The title drawn whole: the button is as wide as it asks to be.
            EXPECT_GE(add->width(), add->sizeHint().width()) << c.width;
        }
        // The search box and the button stay inside the page, side by side.
        EXPECT_LE(page->searchBox()->geometry().right(), add->geometry().left()) << c.width;
        EXPECT_LE(add->geometry().right(), page->width()) << c.width;
    }
}

TEST(RegistryPage, AClickTogglesTheEditorAndCtrlNStartsAFreshForm) {
    Library lib;
    auto page = lib.page(RegistryKind::drivers);
    ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > 1; }));
    RegistryTable* table = page->table();
    const QRect first = table->visualRect(page->model().index(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
    spin();
    ASSERT_TRUE(page->editor());
    const QString name = RegistryItems::name(page->model().item(0));
    EXPECT_EQ(page->editor()->titleLabel()->text(), name);
    EXPECT_TRUE(page->model().isSelected(0));
    // Typing a new name changes the title at once.
    retype(page->editor()->lineEdit("name"), "Outro Nome");
    EXPECT_EQ(page->editor()->titleLabel()->text(), "Outro Nome");

    QTest::keyClick(page.get(), Qt::Key_N, Qt::ControlModifier);
    spin();
    ASSERT_TRUE(page->editor());
    EXPECT_EQ(page->editor()->titleLabel()->text(), "Novo piloto");
    EXPECT_FALSE(page->model().isSelected(0));

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
    spin();
    ASSERT_TRUE(page->editor());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
    spin();
    EXPECT_FALSE(page->editor());
}

// Escape closes the editor as its close button does while nothing was typed in it, a new record's
// or a stored one's; something typed (a category added included) stays until a save or the close
// button.
TEST(RegistryPage, EscapeClosesTheEditorUnlessSomethingWasTyped) {
    struct Case {
        const char* name;
        RegistryKind kind;
        bool fresh;  // Ctrl+N, else the first record of the list
        std::function<void(RegistryEditor*)> edit;
        bool closes;
    } cases[] = {
        {"new driver, untouched", RegistryKind::drivers, true, nullptr, true},
        {"new driver, a name typed", RegistryKind::drivers, true,
         [](RegistryEditor* e) { retype(e->lineEdit("name"), "Rafael"); }, false},
        {"stored driver, untouched", RegistryKind::drivers, false, nullptr, true},
        {"stored championship, a category added", RegistryKind::championships, false,
         [](RegistryEditor* e) {
             e->categoryRows()->addButton()->click();
             e->categoryRows()->endEditing();
         },
         false},
    };
    for (const Case& c : cases) {
        Library lib;
        auto page = lib.page(c.kind);
        ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > 1; })) << c.name;
        if (c.fresh)
            QTest::keyClick(page.get(), Qt::Key_N, Qt::ControlModifier);
        else
            page->toggle(RegistryItems::id(page->model().item(0)));
        spin();
        RegistryEditor* editor = page->editor();
        ASSERT_TRUE(editor) << c.name;
        if (c.edit) c.edit(editor);
        spin();
        QLineEdit* name = editor->lineEdit("name");
        ASSERT_TRUE(name) << c.name;
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Escape);
        spin();
        EXPECT_EQ(page->editor() == nullptr, c.closes) << c.name;
    }
}

TEST(RegistryPage, ADuplicateDriverNameShowsTheErrorAndMakesNoSecondRecord) {
    Library lib;
    auto page = lib.page(RegistryKind::drivers);
    ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > 1; }));
    const qsizetype before = lib.db().items<DriverRecord>().size();
    page->create();
    spin();
    retype(page->editor()->lineEdit("name"), "  joão silva ");
    page->editor()->mainButton()->click();
    spin();
    ASSERT_TRUE(page->editor());
    EXPECT_EQ(page->editor()->errorLabel()->text(),
              "Já existe um cadastro com o nome \"joão silva\".");
    EXPECT_EQ(page->editor()->lineEdit("name")->text(), "  joão silva ");  // nothing lost
    EXPECT_EQ(lib.db().items<DriverRecord>().size(), before);

    // The same refusal when an existing record takes another's name.
    const auto ana = lib.record<DriverRecord>("Ana Souza");
    page->toggle(ana->id);
    spin();
    retype(page->editor()->lineEdit("name"), "JOÃO SILVA");
    page->editor()->mainButton()->click();
    spin();
    EXPECT_EQ(page->editor()->errorLabel()->text(),
              "Já existe um cadastro com o nome \"JOÃO SILVA\".");
    EXPECT_TRUE(lib.record<DriverRecord>("Ana Souza").has_value());
}

// The pages share one read of the sessions; a change to the library drops it, so a page made
// after a rename counts the renamed driver's sessions.
TEST(RegistryPage, APageMadeAfterARenameCountsTheRenamedDriversSessions) {
    Library lib;
    auto first = lib.page(RegistryKind::drivers);
    auto sessionsOf = [](RegistryPage& page, const QString& name) {
        return page.data().index().stats(name).sessions;
    };
    const int ana = sessionsOf(*first, "Ana Souza");
    ASSERT_GT(ana, 0);
    DriverRecord renamed = *lib.record<DriverRecord>("Ana Souza");
    renamed.name = "Ana S.";
    lib.db().saveRecord(renamed);
    spin();
    auto second = lib.page(RegistryKind::drivers);
    EXPECT_EQ(sessionsOf(*second, "Ana S."), ana);
    EXPECT_EQ(sessionsOf(*second, "Ana Souza"), 0);
    // The records are shared too, and dropped with the change.
    EXPECT_TRUE(names(*second).contains("Ana S."));
    EXPECT_FALSE(names(*second).contains("Ana Souza"));
    second->setSearch("ana s.");
    EXPECT_EQ(names(*second), QStringList{"Ana S."});
    // A record of another kind leaves the drivers' shared list as it was, and is listed.
    TrackRecord track;
    track.name = "Kartódromo Novo";
    lib.db().saveRecord(track);
    spin();
    auto tracks = lib.page(RegistryKind::tracks);
    EXPECT_TRUE(names(*tracks).contains("Kartódromo Novo"));
    auto third = lib.page(RegistryKind::drivers);
    EXPECT_EQ(names(*third), names(*first));
}

// The shared read is dropped when a session leaves the library too (the store's index changes,
// not the records): a page made afterwards counts without it, and a page on screen takes it in.
TEST(RegistryPage, PagesCountWithoutASessionRemovedFromTheLibrary) {
    Library lib;
    auto first = lib.page(RegistryKind::drivers);
    const int ana = first->data().index().stats("Ana Souza").sessions;
    ASSERT_GE(ana, 2);
    const RemovalSummary removed = lib.store->removeFromDatabase({lib.staged.anaMarch}, false);
    ASSERT_EQ(removed.removed.size(), 1);
    spin();
    auto second = lib.page(RegistryKind::drivers);
    EXPECT_EQ(second->data().index().stats("Ana Souza").sessions, ana - 1);
    EXPECT_EQ(first->data().index().stats("Ana Souza").sessions, ana - 1);
    EXPECT_EQ(second->data().entries().size(), lib.staged.all.size() - 1);
}

int tagged(Library& lib, const QString& driver) {
    int n = 0;
    for (const DatabaseEntry& e : lib.store->databaseEntries())
        n += e.tags.driver == std::optional<QString>(driver);
    return n;
}

TEST(RegistryPage, RenamingADriverRenamesTheSessionsTagsAfterReopening) {
    Library lib;
    const int before = tagged(lib, "João Silva");
    ASSERT_GE(before, 5);
    {
        auto page = lib.page(RegistryKind::drivers);
        ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > 1; }));
        const auto joao = lib.record<DriverRecord>("João Silva");
        page->toggle(joao->id);
        spin();
        RegistryEditor* editor = page->editor();
        ASSERT_TRUE(editor);
        EXPECT_NE(editor->showSessionsButton(), nullptr);
        EXPECT_TRUE(editor->showSessionsButton()->isEnabled());
        retype(editor->lineEdit("name"), "João P. Silva");
        retype(editor->lineEdit("number"), "27");
        editor->mainButton()->click();
        ASSERT_TRUE(waitUntil([&] { return names(*page).contains("João P. Silva"); }));
        EXPECT_FALSE(page->editor());
    }
    lib.reopen();
    EXPECT_EQ(tagged(lib, "João Silva"), 0);
    EXPECT_EQ(tagged(lib, "João P. Silva"), before);
    const auto stored = lib.record<DriverRecord>("João P. Silva");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->number, "27");
    EXPECT_EQ(stored->mychronName, std::optional<QString>("João Silva"));
}

TEST(RegistryPage, DeleteAsksWithTheSavedNameAndTheSessionCount) {
    Library lib;
    auto page = lib.page(RegistryKind::drivers);
    ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > 1; }));
    const auto joao = lib.record<DriverRecord>("João Silva");
    const int uses = SessionDatabase::stats(*joao, lib.store->databaseEntries()).sessions;
    ASSERT_GE(uses, 5);
    const int tags = tagged(lib, "João Silva");
    page->openForDeletion(joao->id);
    spin();
    RegistryEditor* editor = page->editor();
    ASSERT_TRUE(editor);
    retype(editor->lineEdit("name"), "Nome Ainda Não Salvo");
    editor->deleteButton()->click();
    QMessageBox* box = editor->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Excluir piloto \"João Silva\"?");
    EXPECT_EQ(box->informativeText(),
              "As " + QString::number(uses) + " sessões continuam com esse nome nas etiquetas.");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    buttonOf(box, "Cancelar")->click();
    spin();
    EXPECT_TRUE(lib.record<DriverRecord>("João Silva"));

    editor->deleteButton()->click();
    buttonOf(editor->confirmation(), "Excluir")->click();
    ASSERT_TRUE(waitUntil([&] { return !names(*page).contains("João Silva"); }));
    EXPECT_FALSE(page->editor());
    EXPECT_FALSE(lib.record<DriverRecord>("João Silva"));
    // The sessions keep the name in their tags, and showing the page again adopts nothing back.
    EXPECT_EQ(tagged(lib, "João Silva"), tags);
    page->hide();
    page->show();
    spin();
    EXPECT_FALSE(names(*page).contains("João Silva"));

    // A record no session uses says so.
    page->create();
    spin();
    retype(page->editor()->lineEdit("name"), "Sem Sessões");
    page->editor()->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return names(*page).contains("Sem Sessões"); }));
    page->toggle(lib.record<DriverRecord>("Sem Sessões")->id);
    spin();
    EXPECT_FALSE(page->editor()->showSessionsButton()->isEnabled());
    page->editor()->deleteButton()->click();
    EXPECT_EQ(page->editor()->confirmation()->informativeText(),
              "Nenhuma sessão usa esse cadastro.");
    buttonOf(page->editor()->confirmation(), "Cancelar")->click();
}

TEST(RegistryPage, NamesArePlainTextEverywhere) {
    Library lib(false);
    DriverRecord html;
    html.name = "<b>Negrito</b>";
    lib.db().saveRecord(html);
    auto page = lib.page(RegistryKind::drivers);
    ASSERT_EQ(page->model().rowCount(), 1);
    EXPECT_EQ(page->model().data(page->model().index(0, 0)).toString(), "<b>Negrito</b>");
    page->toggle(html.id);
    spin();
    // The title paints its text as it is (no markup read): the name is kept whole.
    EXPECT_EQ(page->editor()->titleLabel()->text(), "<b>Negrito</b>");
}

// How the title's line ends, read from its pixels: the height of the ink in the last few columns
// that hold any. A "…" is three dots on the baseline, at most half as tall as an "x"; a letter,
// whole or cut, stands at least as tall as an "x".
int inkHeightAtTheEnd(QWidget* title) {
    QImage img(title->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    title->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto inked = [&](int x, int y) { return qAlpha(img.pixel(x, y)) > 100; };
    int last = -1;
    for (int x = img.width() - 1; x >= 0 && last < 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (inked(x, y)) last = x;
    if (last < 0) return -1;
    const int band = QFontMetrics(title->font()).horizontalAdvance(QStringLiteral("…")) * 3 / 4;
    int top = img.height(), bottom = -1;
    for (int x = std::max(0, last - band); x <= last; ++x)
        for (int y = 0; y < img.height(); ++y)
            if (inked(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    return bottom - top + 1;
}

// The editor's title beside its close button: a name wider than the room is cut with "…", a
// short one reads whole, while typing as well as for the stored record.
TEST(RegistryPage, ALongNameInTheEditorsTitleIsCutWithAnEllipsis) {
    const QString longName =
        QStringLiteral("Kartódromo Internacional Ayrton Senna de Interlagos São Paulo");
    struct Case {
        QString stored;
        QString typed;  // empty: the stored name stays
        bool cut;
    };
    const Case cases[] = {
        {longName, {}, true},
        {QStringLiteral("Aldeia"), {}, false},
        {QStringLiteral("Aldeia"), longName + QStringLiteral(" Novo Traçado"), true},
        {longName, QStringLiteral("Granja Viana"), false},
    };
    for (const Case& c : cases) {
        const QString what = c.stored + u'/' + c.typed;
        Library lib(false);
        TrackRecord track;
        track.name = c.stored;
        lib.db().saveRecord(track);
        auto page = lib.page(RegistryKind::tracks);
        page->toggle(track.id);
        spin();
        ASSERT_TRUE(page->editor()) << what.toStdString();
        if (!c.typed.isEmpty()) retype(page->editor()->lineEdit("name"), c.typed);
        spin();
        auto* title = page->editor()->titleLabel();
        const QString shownName = c.typed.isEmpty() ? c.stored : c.typed;
        EXPECT_EQ(title->text(), shownName) << what.toStdString();
        const int whole = QFontMetrics(title->font()).horizontalAdvance(shownName);
        ASSERT_EQ(whole > title->width(), c.cut) << what.toStdString() << " " << title->width();
        // The title ends before the close button.
        QAbstractButton* close = page->editor()->closeButton();
        EXPECT_LE(title->mapTo(page->editor(), QPoint(title->width(), 0)).x(),
                  close->mapTo(page->editor(), QPoint(0, 0)).x())
            << what.toStdString();
        const int xHeight = QFontMetrics(title->font()).xHeight();
        const int end = inkHeightAtTheEnd(title);
        ASSERT_GT(end, 0) << what.toStdString();
        if (c.cut)
            EXPECT_LE(end, xHeight / 2) << what.toStdString();
        else
            EXPECT_GE(end, xHeight) << what.toStdString();
    }
}

TEST(RegistryPage, TheHeaderMenuOnlyResetsTheStoredWidths) {
    Library lib;
    auto page = lib.page(RegistryKind::drivers);
    lib.settings->setValue("colunasPilotos", QStringLiteral("{\"number\":90}"));
    spin();
    ColumnKit* kit = page->table()->kit();
    EXPECT_EQ(kit->drawnWidths().value("number"), 90);
    QMenu* menu = page->table()->headerMenu(page.get());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Redefinir larguras das colunas");
    menu->actions().first()->trigger();
    spin();
    EXPECT_EQ(lib.settings->text("colunasPilotos"), "");
    EXPECT_EQ(kit->drawnWidths().value("number"), 70);
    // Every column shown, the name taking the room beyond the others.
    EXPECT_EQ(kit->visibleColumns().size(), 6);
    double others = 0;
    for (const QString& id : {"number", "category", "weight", "sessions", "best"})
        others += kit->drawnWidths().value(id);
    EXPECT_GE(kit->drawnWidths().value("name"), page->table()->viewport()->width() - others - 1);
    delete menu;
}

TEST(ChampionshipEditor, CategoryRowsAddRenameMoveAndSave) {
    Library lib;
    auto page = lib.page(RegistryKind::championships);
    ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() >= 2; }));
    ASSERT_TRUE(page->cards());
    const auto copa = lib.record<ChampionshipRecord>("Copa São Paulo Light");
    page->toggle(copa->id);
    spin();
    CategoryRows* rows = page->editor()->categoryRows();
    ASSERT_TRUE(rows);
    QStringList shown;
    for (const auto& r : rows->rows()) shown.append(RegistryRules::rowText(r));
    // Declared first, then found only in sessions, then the sessions without a category.
    EXPECT_EQ(shown,
              (QStringList{"Júnior", "Sênior", "Graduados", "Super Light", "Sem categoria"}));

    // Adding puts a row above "Sem categoria", renaming in place with the focus in its field.
    rows->addButton()->click();
    spin();
    ASSERT_TRUE(rows->nameField());
    EXPECT_EQ(rows->nameField()->placeholderText(), "Ex.: F4 Junior");
    QTest::keyClicks(rows->nameField(), "Mirim");
    QTest::keyClick(rows->nameField(), Qt::Key_Escape);
    spin();
    EXPECT_FALSE(rows->editing());
    EXPECT_EQ(rows->rows().at(4).name, "Mirim");

    // Rename "Júnior" (used by sessions) and move "Graduados" up.
    rows->edit(rows->rows().at(0).id);
    spin();
    rows->nameField()->selectAll();
    QTest::keyClicks(rows->nameField(), "Junior A");
    rows->endEditing();
    rows->moveUp(rows->rows().at(2).id);
    spin();
    page->editor()->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->editor(); }));
    const auto saved = lib.record<ChampionshipRecord>("Copa São Paulo Light");
    EXPECT_EQ(saved->categories(),
              (QStringList{"Junior A", "Graduados", "Sênior", "Super Light", "Mirim"}));
    int renamed = 0;
    for (const DatabaseEntry& e : lib.store->databaseEntries())
        renamed += e.tags.kart == std::optional<QString>("Junior A");
    EXPECT_EQ(renamed, 3);
}

TEST(ChampionshipEditor, TheTrackMenuListsTheRegisteredTracksAndIsDisabledWithoutOne) {
    Library lib(false);
    ChampionshipRecord c;
    c.name = "Copa";
    lib.db().saveRecord(c);
    auto page = lib.page(RegistryKind::championships);
    page->toggle(c.id);
    spin();
    EXPECT_FALSE(page->editor()->trackMenu()->isEnabled());
    page->toggle(c.id);
    for (const char* n : {"interlagos", "Granja", "Aldeia"}) {
        TrackRecord t;
        t.name = n;
        lib.db().saveRecord(t);
    }
    page->toggle(c.id);
    spin();
    QToolButton* menu = page->editor()->trackMenu();
    ASSERT_TRUE(menu->isEnabled());
    QStringList entries;
    for (QAction* a : menu->menu()->actions()) entries.append(a->text());
    EXPECT_EQ(entries, (QStringList{"Aldeia", "Granja", "interlagos"}));
    menu->menu()->actions().at(1)->trigger();
    EXPECT_EQ(page->editor()->lineEdit("track")->text(), "Granja");
    EXPECT_EQ(std::get<ChampionshipRecord>(page->editor()->draft()).track, "Granja");
}

// Renaming a track moves its corner names, map offset and rotation to the new name, unless the
// new name has settings of its own.
TEST(TrackEditor, ARenameKeepsTheTracksCornerNamesOffsetAndRotation) {
    Library lib(false);
    TrackRecord t;
    t.name = "Kartódromo Velho";
    lib.db().saveRecord(t);
    lib.db().renameCorner("Kartódromo Velho", -23.5, -46.6, "Curva do S");
    lib.db().setMapOffset("Kartódromo Velho", MapOffset{2.5, -1});
    lib.db().setMapRotation("Kartódromo Velho", 30);
    TrackRecord other;
    other.name = "Outra";
    lib.db().saveRecord(other);
    lib.db().setMapOffset("Nome Com Ajuste", MapOffset{7, 7});
    {
        auto page = lib.page(RegistryKind::tracks);
        page->toggle(t.id);
        spin();
        ASSERT_TRUE(page->editor()->maps());
        EXPECT_EQ(page->editor()->maps()->track(), "Kartódromo Velho");
        retype(page->editor()->lineEdit("name"), "Kartódromo Novo");
        page->editor()->mainButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !page->editor(); }));
        // A second track renamed onto a name that has its own alignment keeps that one.
        page->toggle(other.id);
        spin();
        retype(page->editor()->lineEdit("name"), "Nome com ajuste");
        page->editor()->mainButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !page->editor(); }));
    }
    lib.reopen();
    SessionDatabase& db = lib.db();
    EXPECT_EQ(db.cornerName("Kartódromo Novo", -23.5, -46.6), std::optional<QString>("Curva do S"));
    EXPECT_EQ(db.mapOffset("Kartódromo Novo"), (MapOffset{2.5, -1}));
    EXPECT_EQ(db.mapRotation("Kartódromo Novo"), 30);
    EXPECT_FALSE(db.cornerName("Kartódromo Velho", -23.5, -46.6));
    EXPECT_EQ(db.mapOffset("Kartódromo Velho"), (MapOffset{0, 0}));
    EXPECT_EQ(db.mapRotation("Kartódromo Velho"), 0);
    EXPECT_EQ(db.mapOffset("Nome com ajuste"), (MapOffset{7, 7}));
}

// A card's focus ring lies 3 px outside the card: it fits in the card's own cell, so the first
// card's ring is not cut by the list's edge (an orange "L" was all that showed of it once the
// card was deselected), and each ring is repainted with its card.
TEST(RegistryCards, EveryCardsFocusRingFitsInItsCellAndOnTheList) {
    Library lib;
    for (const char* name : {"Kartódromo Um", "Kartódromo Dois"}) {
        TrackRecord track;
        track.name = name;
        lib.db().saveRecord(track);
    }
    spin();
    auto page = lib.page(RegistryKind::tracks);
    ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() >= 2; }));
    RegistryCards* cards = page->cards();
    ASSERT_NE(cards, nullptr);
    spin();
    for (int row = 0; row < page->model().rowCount(); ++row) {
        const QRect cell = cards->visualRect(page->model().index(row, 0));
        const QRect ring = cards->cardRect(row).adjusted(-3, -3, 3, 3);
        if (!cell.intersects(cards->viewport()->rect())) continue;
        EXPECT_TRUE(cell.contains(ring)) << row;
        if (row == 0) EXPECT_TRUE(cards->viewport()->rect().contains(ring));
    }
}

}  // namespace
// The drivers' table beside an open editor at the smallest window: the best laps read whole
// ("01:0…" before) and the table still needs no sideways scroll; the driver's own fields give way.
TEST(RegistryPage, WithTheEditorOpenTheBestLapsReadWhole) {
    Library lib;
    auto page = lib.page(RegistryKind::drivers);
    page->resize(1000 - 57 - 290, 640);
    ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > 1; }));
    RegistryTable* table = page->table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(page->model().index(0, 0)).center());
    spin();
    ASSERT_TRUE(page->editor());
    spin();
    ColumnKit* kit = table->findChild<ColumnKit*>();
    ASSERT_TRUE(kit);
    const int best = kit->section(QStringLiteral("best"));
    ASSERT_GE(best, 0);
    ASSERT_FALSE(kit->header()->isSectionHidden(best));
    const double lap = QFontMetricsF(Fonts::mono(Fonts::body)).horizontalAdvance("01:01:984") +
                       ResizableHeader::textInset + ResizableHeader::trailingSpace;
    EXPECT_GE(kit->header()->sectionSize(best), lap);
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(kit->header()->isSectionHidden(kit->section(QStringLiteral("name"))));
}

// A long driver name reads whole while the other columns have room beyond their own texts, also
// when it is saved while the page shows (the widths the texts need are worked out once per
// content of the table).
TEST(RegistryPage, ALongNameTakesTheRoomOtherColumnsSpare) {
    for (const bool whileShown : {false, true}) {
        Library lib;
        DriverRecord d;
        d.name = QStringLiteral("Rafael Albuquerque Ventura Jr");
        if (!whileShown) lib.db().saveRecord(d);
        auto page = lib.page(RegistryKind::drivers);
        page->resize(1000 - 57 - 290, 640);
        ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > 1; }));
        spin();
        if (whileShown) {
            const int rows = page->model().rowCount();
            lib.db().saveRecord(d);
            ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > rows; }));
            spin();
        }
        ColumnKit* kit = page->table()->findChild<ColumnKit*>();
        ASSERT_TRUE(kit);
        const double need =
            QFontMetricsF(Fonts::sans(Fonts::body, QFont::DemiBold)).horizontalAdvance(d.name) +
            ResizableHeader::textInset + ResizableHeader::trailingSpace;
        EXPECT_GE(kit->header()->sectionSize(kit->section(QStringLiteral("name"))), need)
            << (whileShown ? "saved while the page shows" : "saved before");
        EXPECT_FALSE(page->table()->horizontalScrollBar()->isVisible());
    }
}

// A championship not yet saved has no sessions: its empty name would otherwise match every
// session without a championship and its editor would count them under "Sem categoria".
TEST(ChampionshipEditor, ANewChampionshipCountsNoSessions) {
    Library lib;
    auto page = lib.page(RegistryKind::championships);
    ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() >= 2; }));
    // The staged library has sessions without a championship (what the empty name matched).
    ASSERT_FALSE(
        SessionDatabase::categories(ChampionshipRecord{}, lib.store->databaseEntries()).isEmpty());
    page->create();
    spin();
    ASSERT_TRUE(page->editor());
    CategoryRows* rows = page->editor()->categoryRows();
    ASSERT_TRUE(rows);
    for (const auto& r : rows->rows()) {
        EXPECT_EQ(r.sessions(), 0) << RegistryRules::rowText(r).toStdString();
        EXPECT_FALSE(RegistryRules::rowStatsLine(r).has_value())
            << RegistryRules::rowText(r).toStdString();
    }
}

// The editor's notes field shows that it has the keyboard: the focus ring round its box.
TEST(RegistryPage, TheNotesFieldShowsItsFocusRing) {
    Library lib(false);
    auto page = lib.page(RegistryKind::drivers);
    page->emptyAddButton()->click();
    spin();
    ASSERT_TRUE(page->editor());
    QApplication::setActiveWindow(page->window());
    QPlainTextEdit* notes = page->editor()->textArea(QStringLiteral("notes"));
    ASSERT_NE(notes, nullptr);
    QWidget* box = notes->parentWidget();
    const QColor ring = Look::focusRing(Palette::of(box));
    const auto ringPixels = [&] { return velmora_test::pixelsNear(box->grab().toImage(), ring); };
    page->editor()->lineEdit(QStringLiteral("name"))->setFocus(Qt::TabFocusReason);
    spin();
    const int plain = ringPixels();
    notes->setFocus(Qt::TabFocusReason);
    spin();
    EXPECT_GT(ringPixels(), plain + notes->width());
}

}  // namespace zavora

namespace zavora {

// After a save the keyboard is on the saved row of the table: that row, and no other, is ringed
// in the focus colour, and the ring moves with the arrow keys and goes when the table lets go.
TEST(RegistryPage, TheRowTheKeyboardIsOnIsRinged) {
    Library lib;
    auto page = lib.page(RegistryKind::drivers);
    ASSERT_TRUE(waitUntil([&] { return page->model().rowCount() > 1; }));
    page->window()->show();
    QApplication::setActiveWindow(page->window());
    page->create();
    spin();
    ASSERT_TRUE(page->editor());
    retype(page->editor()->lineEdit("name"), "Zé Ávila");
    page->editor()->mainButton()->click();
    spin();
    spin();
    RegistryTable* table = page->table();
    ASSERT_TRUE(table->hasFocus());
    const int saved = table->currentIndex().row();
    ASSERT_GE(saved, 0);
    ASSERT_EQ(RegistryItems::name(page->model().item(saved)), "Zé Ávila");

    const QColor ring = Look::focusRing(Palette::of(table));
    const auto ringOnRow = [&](int row) {
        const QImage shot = table->viewport()->grab().toImage();
        const int y = table->visualRect(page->model().index(row, 0)).top();
        return velmora_test::pixelsNear(shot.copy(0, y, shot.width(), 2), ring, 20);
    };
    const int other = saved > 0 ? saved - 1 : saved + 1;
    EXPECT_GT(ringOnRow(saved), table->viewport()->width());
    EXPECT_EQ(ringOnRow(other), 0);

    QTest::keyClick(table, other < saved ? Qt::Key_Up : Qt::Key_Down);
    spin();
    EXPECT_EQ(table->currentIndex().row(), other);
    EXPECT_GT(ringOnRow(other), table->viewport()->width());
    EXPECT_EQ(ringOnRow(saved), 0);

    page->addButton()->setFocus(Qt::TabFocusReason);
    spin();
    EXPECT_EQ(ringOnRow(other), 0);
}

}  // namespace zavora
