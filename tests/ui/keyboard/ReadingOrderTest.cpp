// Tab follows the reading order in the one-column panels whose rows are made again while the
// window is open: the analysis sidebar (sessions, then laps, then channels) once a session is
// opened beside the first and a lap got a note (its row's notes button is made then), and the
// track's editor once its map rows are made again (a map duplicated). Going down a column, each
// stop is below the one before it or beside it on the right; none jumps back up to an earlier
// section.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "Keyboard.h"
#include "Scenes.h"
#include "ZavoraUI/analysis/sidebar/AnalysisSidebar.h"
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
