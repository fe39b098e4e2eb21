// Tab follows the reading order in the one-column panels whose rows are made again while the
// window is open: the analysis sidebar (sessions, then laps, then channels) once a session is
// opened beside the first and a lap got a note (its row's notes button is made then), and the
// track's editor once its map rows are made again (a map duplicated). Going down a column, each
// stop is below the one before it or beside it on the right; none jumps back up to an earlier
// section.
//
// A list is one stop, its rows reached with the arrows: the laps of the analysis sidebar (of both
// sessions) and the laps of the reference-lap chooser, which Tab enters on the suggested lap. The
// map sector editor is read down its side panel before the buttons under it, its painted labels
// and divider handles each a stop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "Keyboard.h"
#include "Pieces.h"
#include "Scenes.h"
#include "ZavoraUI/analysis/sidebar/AnalysisSidebar.h"
#include "ZavoraUI/analysis/sidebar/LapRow.h"
#include "ZavoraUI/database/maps/MapEditor.h"
#include "ZavoraUI/database/maps/MapEditorCanvas.h"
#include "ZavoraUI/database/maps/MapEditorState.h"
#include "ZavoraUI/database/maps/ReferenceLapChooser.h"
#include "ZavoraUI/database/maps/TrackMapsSection.h"
#include "ZavoraUI/database/registry/RegistryEditor.h"
#include "ZavoraUI/shell/RootView.h"
#include "analysis/AnalysisFixture.h"
#include "analysis/model/AnalysisState.h"

using namespace zavora;
using namespace keyboardtest;

namespace {

// The stops of a Tab round that fall inside `panel`, in the order Tab reaches them.
QList<QWidget*> stopsIn(QWidget* panel) {
    QList<QWidget*> out;
    const keyboard::Round round = keyboard::tabRound(panel->window());
    for (const keyboard::Stop& s : round.stops)
        if (keyboard::within(s.widget, panel) && !out.contains(s.widget)) out.append(s.widget);
    return out;
}

// Where each stop backs up the column: the pairs in which the later stop stands above the earlier
// one, and not beside it on the same line.
std::vector<std::string> backwards(QWidget* panel, const QList<QWidget*>& stops) {
    std::vector<std::string> out;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const QRect a(stops[i - 1]->mapTo(panel, QPoint()), stops[i - 1]->size());
        const QRect b(stops[i]->mapTo(panel, QPoint()), stops[i]->size());
        const bool below = b.top() >= a.top() - 2;
        const bool beside =
            std::abs(b.center().y() - a.center().y()) <= a.height() / 2 + 2 && b.left() >= a.left();
        const bool inside = a.contains(b);  // a row, then a button on it
        if (!below && !beside && !inside)
            out.push_back(keyboard::describe(stops[i - 1]) + " -> " + keyboard::describe(stops[i]));
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += "\n  " + l;
    return all;
}

}  // namespace

TEST(ReadingOrder, TheAnalysisSidebarIsTabbedDownItsSectionsAfterASessionAndANoteAreAdded) {
    std::unique_ptr<Scene> scene = onboard(VideoState::none);
    ASSERT_TRUE(scene);
    AnalysisState& state = scene->root->analysis();
    // A second session, opened as "Comparar com outra sessão" opens it: the sidebar's session
    // cards and lap rows are made again.
    const QList<DatabaseEntry> entries = scene->fixture->entries();
    ASSERT_GE(entries.size(), 2);
    QCoro::Task<> loading = state.load(entries.at(1), true);
    ASSERT_TRUE(spinUntil([&] { return state.sessions().size() == 2 && !state.loading(); }, 30000));
    // A note on the reference lap: its row gets its notes button.
    ASSERT_TRUE(state.reference());
    LapNote note;
    note.id = QUuid::createUuid();
    note.lap = state.reference()->n;
    note.time = 12;
    note.channel = QStringLiteral("GPS Speed");
    note.text = QStringLiteral("Frear mais tarde na curva 2");
    state.saveNote(*state.reference(), note);
    keyboard::settle();
    auto* sidebar = scene->window->findChild<AnalysisSidebar*>();
    ASSERT_TRUE(sidebar);
    const QList<QWidget*> stops = stopsIn(sidebar);
    ASSERT_GT(stops.size(), 10);
    EXPECT_TRUE(backwards(sidebar->widget(), stops).empty())
        << joined(backwards(sidebar->widget(), stops));
    // Every lap row and session control on the way, none left for after the channels.
    std::vector<std::string> missed;
    for (const keyboard::Stop& c : keyboard::clickable(sidebar))
        if (!stops.contains(c.widget) && (c.widget->focusPolicy() & Qt::TabFocus))
            missed.push_back(keyboard::describe(c.widget));
    EXPECT_TRUE(missed.empty()) << joined(missed);
    // The three sections in their order.
    const auto at = [&](const QString& title) {
        for (qsizetype i = 0; i < stops.size(); ++i)
            if (stops[i]->accessibleName() == title) return i;
        return qsizetype(-1);
    };
    EXPECT_LT(at(QStringLiteral("SESSÕES")), at(QStringLiteral("VOLTAS")));
    EXPECT_LT(at(QStringLiteral("VOLTAS")), at(QStringLiteral("CANAIS")));
}

TEST(ReadingOrder, TheTracksEditorIsTabbedDownItsFormAfterItsMapRowsAreMadeAgain) {
    std::unique_ptr<Scene> scene = staged(QStringLiteral("cadastros.pista-editor"));
    ASSERT_TRUE(scene);
    auto* maps = scene->window->findChild<TrackMapsSection*>();
    ASSERT_TRUE(maps);
    ASSERT_FALSE(maps->maps().isEmpty());
    maps->duplicate(maps->maps().first());
    keyboard::settle();
    auto* editor = scene->window->findChild<RegistryEditor*>();
    ASSERT_TRUE(editor);
    const QList<QWidget*> stops = stopsIn(editor);
    ASSERT_GT(stops.size(), 5);
    // The map rows come after the fields above them and before the bar under the form.
    qsizetype firstRow = -1, save = -1;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        if (firstRow < 0 && stops[i]->objectName() == QLatin1String("mapa")) firstRow = i;
        if (auto* b = qobject_cast<QAbstractButton*>(stops[i]); b && b->text() == "Salvar")
            save = i;
    }
    ASSERT_GE(firstRow, 0);
    ASSERT_GE(save, 0);
    EXPECT_LT(firstRow, save);
    for (qsizetype i = firstRow + 1; i < stops.size(); ++i)
        EXPECT_NE(stops[i]->accessibleName(), QStringLiteral("Nome"))
            << "the form's first field comes after the map rows";
}

namespace {

// The stops of a round that fall on a lap row of the sidebar or on a control inside one.
QList<QWidget*> lapStops(const keyboard::Round& round, QWidget* sidebar) {
    QList<QWidget*> out;
    for (const keyboard::Stop& s : round.stops) {
        if (!keyboard::within(s.widget, sidebar)) continue;
        for (QWidget* w = s.widget; w && w != sidebar; w = w->parentWidget())
            if (qobject_cast<LapRow*>(w)) {
                out.append(s.widget);
                break;
            }
    }
    return out;
}

}  // namespace

TEST(ReadingOrder, TheLapsOfTwoSessionsAreOneStopWalkedWithTheArrows) {
    registerPieces();
    std::unique_ptr<Scene> scene = onboard(VideoState::none);
    ASSERT_TRUE(scene);
    AnalysisState& state = scene->root->analysis();
    QCoro::Task<> loading = state.load(scene->fixture->entries().at(1), true);
    ASSERT_TRUE(spinUntil([&] { return state.sessions().size() == 2 && !state.loading(); }, 30000));
    keyboard::settle();
    auto* sidebar = scene->window->findChild<AnalysisSidebar*>();
    ASSERT_TRUE(sidebar);
    const QList<LapRow*> rows = sidebar->findChildren<LapRow*>();
    ASSERT_GT(rows.size(), 20);

    const QList<QWidget*> stops = lapStops(keyboard::tabRound(scene->window.get()), sidebar);
    ASSERT_EQ(stops.size(), 1) << "the laps take " << stops.size() << " Tab stops";
    auto* first = qobject_cast<LapRow*>(stops.front());
    ASSERT_TRUE(first);

    // Down goes to the row under it, and Tab comes back to the list on that row.
    QTest::keyClick(first, Qt::Key_Down);
    keyboard::settle();
    auto* second = qobject_cast<LapRow*>(QApplication::focusWidget());
    ASSERT_TRUE(second);
    EXPECT_GT(second->y(), first->y());
    const keyboard::Round again = keyboard::tabRound(scene->window.get());
    EXPECT_EQ(lapStops(again, sidebar), QList<QWidget*>{second})
        << again.stops.size() << " stops, " << again.stuck.toStdString();

    // Right goes into a shown lap's colour; Left comes back.
    LapRow* shown = nullptr;
    LapRow* hidden = nullptr;
    for (LapRow* r : rows) {
        if (!shown && state.selected().contains(r->key())) shown = r;
        if (!hidden && !state.selected().contains(r->key())) hidden = r;
    }
    ASSERT_TRUE(shown && hidden);
    shown->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(shown, Qt::Key_Right);
    keyboard::settle();
    EXPECT_EQ(QApplication::focusWidget(), shown->swatch());
    QTest::keyClick(shown->swatch(), Qt::Key_Left);
    keyboard::settle();
    EXPECT_EQ(QApplication::focusWidget(), shown);

    // Space on the colour of a lap that is not shown leaves it out of the charts.
    press(hidden->swatch());
    EXPECT_FALSE(state.selected().contains(hidden->key()));
}

TEST(ReadingOrder, TheReferenceLapListIsOneStopEnteredOnTheSuggestedLap) {
    std::unique_ptr<Scene> scene = staged(QStringLiteral("mapas.escolher-volta"));
    ASSERT_TRUE(scene);
    auto* chooser = scene->window->findChild<ReferenceLapChooser*>();
    ASSERT_TRUE(chooser);
    QList<QAbstractButton*> laps;
    for (QAbstractButton* b : chooser->findChildren<QAbstractButton*>())
        if (b->autoExclusive()) laps.append(b);
    ASSERT_GT(laps.size(), 3);
    QList<QAbstractButton*> stops;
    for (const keyboard::Stop& s : keyboard::tabRound(chooser).stops)
        if (auto* b = qobject_cast<QAbstractButton*>(s.widget); b && laps.contains(b))
            stops.append(b);
    ASSERT_EQ(stops.size(), 1) << "the laps take " << stops.size() << " Tab stops";
    // The suggested lap is the one the sheet opens with, chosen.
    EXPECT_TRUE(stops.front()->isChecked()) << stops.front()->accessibleName().toStdString();
    EXPECT_NE(stops.front(), laps.front());
    // Down goes to the next lap and chooses it.
    QAbstractButton* before = stops.front();
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Down);
    keyboard::settle();
    auto* now = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(now && now != before && laps.contains(now));
    EXPECT_TRUE(now->isChecked());
}

TEST(ReadingOrder, TheMapEditorIsTabbedDownItsPanelBeforeItsButtonsAndOverEveryPiece) {
    registerPieces();
    std::unique_ptr<Scene> scene = staged(QStringLiteral("mapas.editor-alinhamento"));
    ASSERT_TRUE(scene);
    auto* editor = scene->window->findChild<MapEditor*>();
    ASSERT_TRUE(editor);
    const keyboard::Round round = keyboard::tabRound(editor);
    const auto at = [&](const std::function<bool(QWidget*)>& is) {
        for (qsizetype i = 0; i < round.stops.size(); ++i)
            if (is(round.stops[i].widget)) return i;
        return qsizetype(-1);
    };
    const auto named = [](const QString& name) {
        return [name](QWidget* w) {
            auto* b = qobject_cast<QAbstractButton*>(w);
            return w->accessibleName() == name || (b && b->text() == name);
        };
    };
    const qsizetype firstName = at(named(QStringLiteral("Nome do setor 1")));
    const qsizetype lastName = at(named(QStringLiteral("Nome do setor ") +
                                        QString::number(editor->state().draft().sectors.size())));
    const qsizetype cancel = at(named(QStringLiteral("Cancelar")));
    const qsizetype save = at(named(QStringLiteral("Salvar")));
    ASSERT_GE(firstName, 0);
    ASSERT_GE(lastName, 0);
    ASSERT_GE(cancel, 0);
    EXPECT_LT(at(named(QStringLiteral("Nome da versão"))), firstName);
    EXPECT_LT(lastName, cancel);
    EXPECT_LT(cancel, save);
    // Every label and divider handle of the canvas is a stop of its own, before the side panel.
    MapEditorCanvas* canvas = editor->canvas();
    int pieces = 0;
    for (const keyboard::Stop& s : round.stops)
        if (s.widget == canvas) ++pieces;
    EXPECT_EQ(pieces, canvas->pieceCount());
    EXPECT_GT(pieces, 2);
    EXPECT_LT(at([canvas](QWidget* w) { return w == canvas; }), firstName);
}
