// The analysis screen with real widgets: what shows with nothing open, while reading, after a
// read error, with a session open and while a second one loads; renaming views (kept after a
// restart, trimmed, refused when blank, cancelled by Escape, and never landing on another view);
// the axis, zoom and notes tools; the active chart; the onboard addition.
#include <QCoroSignal>
#include <QLineEdit>
#include <QMenu>

#include "Support.h"
#include "ZavoraUI/analysis/board/CardPieces.h"
#include "ZavoraUI/analysis/board/CardsBoard.h"
#include "ZavoraUI/analysis/screen/AnalysisView.h"
#include "ZavoraUI/analysis/screen/BarPieces.h"
#include "ZavoraUI/analysis/screen/CardFrames.h"
#include "ZavoraUI/analysis/screen/ViewsBar.h"
#include "ZavoraUI/kit/MainButton.h"

using namespace zavora;
using namespace zavora::test;

namespace {

struct ScreenRig {
    Library lib;
    std::unique_ptr<AnalysisView> view;

    explicit ScreenRig(int sessions = 3, int missing = 0) : lib(sessions, missing) {}
    void build() {
        view = std::make_unique<AnalysisView>(*lib.store, *lib.state, *lib.settings);
        view->resize(1100, 760);
        view->show();
        spin();
    }
    ViewsBar* bar() { return view->bar(); }
    AnalysisLayout& layout() { return lib.state->layout(); }
};

// A reader that waits until released, then reads for real (or fails with `error`). It waits on
// a signal of its own, which the test emits when it releases the reads.
class HeldReader : public QObject {
    Q_OBJECT
public:
    QString error;

    void release() {
        m_released = true;
        emit released();
    }
    void hold() { m_released = false; }

    AnalysisState::Reader reader() {
        return [this](DatabaseEntry e, std::optional<GPSSample> origin,
                      QList<MathChannel> math) -> QCoro::Task<AnalysisRead> {
            if (!m_released) co_await qCoro(this, &HeldReader::released);
            if (!error.isEmpty()) co_return AnalysisRead{std::nullopt, error};
            co_return AnalysisState::readNow(e, origin, math);
        };
    }

signals:
    void released();

private:
    bool m_released = false;
};

}  // namespace

TEST(AnalysisView, NothingOpenShowsTheEmptyStateWithoutTheBarAndOffersTheNewestReadableSession) {
    ScreenRig s(2, 1);
    s.build();
    EXPECT_EQ(s.view->currentPage(), s.view->emptyPage());
    EXPECT_FALSE(s.bar()->isVisible());
    ASSERT_TRUE(s.view->openNewestButton()->isVisible());
    const QList<DatabaseEntry> entries = s.lib.entries();
    // The newest entry has no file: the button opens the first one that has.
    ASSERT_FALSE(entries.front().fileExists);
    click(s.view->openNewestButton());
    ASSERT_TRUE(waitUntil([&] { return !s.lib.state->sessions().empty(); }));
    ASSERT_EQ(s.lib.state->sessions().size(), 1u);
    EXPECT_EQ(s.lib.state->sessions().front().entry->id(), entries.at(1).id());
    EXPECT_EQ(s.view->currentPage(), s.view->board());
    EXPECT_TRUE(s.bar()->isVisible());
}

TEST(AnalysisView, WithoutAReadableSessionTheEmptyStateOffersNoButton) {
    ScreenRig s(0, 2);
    s.build();
    EXPECT_EQ(s.view->currentPage(), s.view->emptyPage());
    EXPECT_FALSE(s.view->openNewestButton()->isVisible());
}

TEST(AnalysisView, TheFirstReadShowsOnlyTheSpinnerAndASecondReadKeepsTheBoard) {
    ScreenRig s;
    s.build();
    HeldReader held;
    s.lib.state->setReader(held.reader());
    QCoro::Task<> first = s.lib.state->load(s.lib.entries().at(0), false);
    spin();
    EXPECT_EQ(s.view->currentPage(), s.view->readingPage());
    EXPECT_FALSE(s.bar()->isVisible());
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !s.lib.state->loading(); }));
    EXPECT_EQ(s.view->currentPage(), s.view->board());
    held.hold();
    QCoro::Task<> second = s.lib.state->load(s.lib.entries().at(1), true);
    spin();
    EXPECT_TRUE(s.lib.state->loading());
    EXPECT_EQ(s.view->currentPage(), s.view->board());
    EXPECT_TRUE(s.bar()->isVisible());
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !s.lib.state->loading(); }));
    EXPECT_EQ(s.lib.state->sessions().size(), 2u);
}

TEST(AnalysisView, AReadErrorShowsOnlyWhileNothingIsOpen) {
    ScreenRig s;
    s.build();
    HeldReader held;
    held.release();
    held.error = QStringLiteral("arquivo <b>corrompido</b>");
    s.lib.state->setReader(held.reader());
    QCoro::Task<> first = s.lib.state->load(s.lib.entries().at(0), false);
    ASSERT_TRUE(waitUntil([&] { return !s.lib.state->loading(); }));
    EXPECT_EQ(s.view->currentPage(), s.view->errorPage());
    EXPECT_EQ(s.view->errorMessage()->title(), AnalysisView::errorTitle);
    EXPECT_EQ(s.view->errorMessage()->detail(), held.error);  // shown as plain text
    // With a session open, the same error leaves the board.
    s.lib.open();
    QCoro::Task<> second = s.lib.state->load(s.lib.entries().at(1), true);
    ASSERT_TRUE(waitUntil([&] { return !s.lib.state->loading(); }));
    EXPECT_TRUE(s.lib.state->error());
    EXPECT_EQ(s.view->currentPage(), s.view->board());
}

TEST(AnalysisView, ARenamedViewIsTrimmedAndThereAfterARestart) {
    ScreenRig s;
    s.lib.open();
    s.build();
    ASSERT_EQ(s.bar()->tabs().size(), 1);
    emit s.bar()->tabs().front()->doubleClicked();
    spin();
    QLineEdit* field = s.bar()->nameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), AnalysisLayout::standardName);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Treino  "));
    QTest::keyClick(field, Qt::Key_Return);
    spin();
    EXPECT_EQ(s.bar()->nameField(), nullptr);
    EXPECT_EQ(s.layout().views().front().name, QStringLiteral("Treino"));
    ASSERT_NE(s.bar()->tabs().front(), nullptr);
    EXPECT_EQ(s.bar()->tabs().front()->text(), QStringLiteral("Treino"));
    // A new layout over the same settings (the next start) reads it back.
    AnalysisLayout again(*s.lib.settings);
    EXPECT_EQ(again.views().front().name, QStringLiteral("Treino"));
}

TEST(AnalysisView, ABlankNameOrEscapeKeepsTheOldName) {
    ScreenRig s;
    s.lib.open();
    s.build();
    for (bool escape : {false, true}) {
        s.bar()->startRename(0);
        QLineEdit* field = s.bar()->nameField();
        ASSERT_NE(field, nullptr);
        field->selectAll();
        QTest::keyClicks(field, escape ? QStringLiteral("Outro") : QStringLiteral("   "));
        QTest::keyClick(field, escape ? Qt::Key_Escape : Qt::Key_Return);
        spin();
        EXPECT_EQ(s.bar()->nameField(), nullptr);
        EXPECT_EQ(s.layout().views().front().name, AnalysisLayout::standardName) << escape;
    }
}

TEST(AnalysisView, ARenameInProgressNamesItsOwnViewWhenAnotherViewIsRemoved) {
    ScreenRig s;
    s.lib.open();
    s.build();
    s.layout().addView();  // View 2
    s.layout().addView();  // View 3
    spin();
    s.bar()->startRename(2);
    QLineEdit* field = s.bar()->nameField();
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Chuva"));
    // The first view goes while the third is being renamed (its tab's menu).
    QMenu* menu = s.bar()->tabMenu(0);
    ASSERT_NE(menu, nullptr);
    menu->actions().at(1)->trigger();
    spin();
    ASSERT_EQ(s.layout().views().size(), 2);
    ASSERT_NE(s.bar()->nameField(), nullptr);
    EXPECT_EQ(s.bar()->nameField()->text(), QStringLiteral("Chuva"));
    QTest::keyClick(s.bar()->nameField(), Qt::Key_Return);
    spin();
    EXPECT_EQ(s.layout().views().at(0).name, QStringLiteral("View 2"));
    EXPECT_EQ(s.layout().views().at(1).name, QStringLiteral("Chuva"));
}

TEST(AnalysisView, TheLastViewCannotBeRemovedFromItsMenu) {
    ScreenRig s;
    s.lib.open();
    s.build();
    QMenu* menu = s.bar()->tabMenu(0);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Renomear…"));
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Excluir view"));
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
}

TEST(AnalysisView, ChoosingTheOtherAxisClearsCursorZoomAndArmingAndTheSameAxisChangesNothing) {
    ScreenRig s;
    s.lib.open();
    s.build();
    AnalysisState& st = *s.lib.state;
    st.setCursor(120.0);
    st.setRange(AxisRange{50, 200});
    st.setZoomArmed(true);
    click(s.bar()->timeButton());
    EXPECT_EQ(s.lib.settings->text("analiseEixo"), QStringLiteral("tempo"));
    EXPECT_FALSE(st.cursor());
    EXPECT_FALSE(st.range());
    EXPECT_FALSE(st.zoomArmed());
    EXPECT_EQ(s.bar()->timeButton()->look(), BarButton::Look::soft);
    EXPECT_EQ(s.bar()->distanceButton()->look(), BarButton::Look::plain);
    st.setCursor(30.0);
    st.setRange(AxisRange{5, 20});
    click(s.bar()->timeButton());
    EXPECT_EQ(st.cursor(), 30.0);
    EXPECT_TRUE(st.range());
}

TEST(AnalysisView, WholeLapIsDisabledWithoutZoomAndClearsTheZoomAndTheArming) {
    ScreenRig s;
    s.lib.open();
    s.build();
    AnalysisState& st = *s.lib.state;
    EXPECT_FALSE(s.bar()->wholeLapButton()->isEnabled());
    click(s.bar()->zoomButton());
    EXPECT_TRUE(st.zoomArmed());
    EXPECT_EQ(s.bar()->zoomButton()->look(), BarButton::Look::chosen);
    EXPECT_EQ(s.bar()->zoomButton()->toolTip(),
              QStringLiteral("Agora arraste sobre um gráfico para escolher o trecho"));
    st.setRange(AxisRange{10, 40});
    EXPECT_TRUE(s.bar()->wholeLapButton()->isEnabled());
    click(s.bar()->wholeLapButton());
    EXPECT_FALSE(st.range());
    EXPECT_FALSE(st.zoomArmed());
    EXPECT_FALSE(s.bar()->wholeLapButton()->isEnabled());
}

TEST(AnalysisView, TheNotesToggleFlipsTheSettingAndItsTexts) {
    ScreenRig s;
    s.lib.open();
    s.build();
    BarButton* notes = s.bar()->notesButton();
    EXPECT_EQ(notes->toolTip(), QStringLiteral("Ocultar as anotações nos gráficos"));
    EXPECT_EQ(notes->accessibleName(), QStringLiteral("Ocultar anotações"));
    click(notes);
    EXPECT_EQ(s.lib.settings->flag("analiseAnotacoes"), false);
    EXPECT_EQ(notes->toolTip(), QStringLiteral("Exibir as anotações nos gráficos"));
    EXPECT_EQ(notes->accessibleName(), QStringLiteral("Exibir anotações"));
}

TEST(AnalysisView, WithTwoChartsTheSidebarsChartIsMarkedAndAClickMovesTheMark) {
    ScreenRig s;
    s.lib.open();
    s.build();
    const QUuid first = cardOf(s.layout(), AnalysisCard::Kind::chart)->id;
    auto frameOf = [&](const QUuid& id) {
        return qobject_cast<ChartFrame*>(s.view->board()->tile(id)->view());
    };
    ASSERT_NE(frameOf(first), nullptr);
    EXPECT_FALSE(frameOf(first)->outlined());  // one chart: no mark
    EXPECT_FALSE(frameOf(first)->findChild<ChartTitle*>()->showsDot());
    s.layout().addCard(AnalysisCard::Kind::chart, std::nullopt);  // becomes the active chart
    spin();
    QUuid second;
    for (const AnalysisCard& c : s.layout().view().root->cards())
        if (c.kind == AnalysisCard::Kind::chart && c.id != first) second = c.id;
    EXPECT_TRUE(frameOf(second)->outlined());
    EXPECT_TRUE(frameOf(second)->findChild<ChartTitle*>()->showsDot());
    EXPECT_FALSE(frameOf(first)->outlined());
    // A single click anywhere inside the first chart's view makes it the sidebar's chart.
    QWidget* inside = frameOf(first)->view();
    click(inside, QPoint(inside->width() / 2, inside->height() - 10));
    spin();
    EXPECT_EQ(s.layout().chartForSidebar()->id, first);
    EXPECT_TRUE(frameOf(first)->outlined());
    EXPECT_FALSE(frameOf(second)->outlined());
}

TEST(AnalysisView, AMinimisedCardShowsItsStripWhateverItsKind) {
    ScreenRig s;
    s.lib.open();
    s.build();
    s.layout().addCard(AnalysisCard::Kind::splits, std::nullopt);
    s.layout().addCard(AnalysisCard::Kind::video, std::nullopt);
    for (const AnalysisCard& c : s.layout().view().root->cards()) s.layout().toggleMinimized(c.id);
    spin();
    for (const AnalysisCard& c : s.layout().view().root->cards())
        EXPECT_NE(qobject_cast<MinimizedCard*>(s.view->board()->tile(c.id)->view()), nullptr)
            << kindRaw(c.kind).toStdString();
}

TEST(AnalysisView, OnboardWithTwoSessionsPinsTheShownCardAndAddsOneForTheOther) {
    ScreenRig s;
    s.lib.open(0, 1);
    s.build();
    s.bar()->addOnboard();  // no video card yet: one without a session
    std::vector<AnalysisCard> videos;
    for (const AnalysisCard& c : s.layout().view().root->cards())
        if (c.kind == AnalysisCard::Kind::video) videos.push_back(c);
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_FALSE(videos[0].session);
    s.bar()->addOnboard();  // it plays a lap of session 0: pinned there, a card for session 1
    videos.clear();
    for (const AnalysisCard& c : s.layout().view().root->cards())
        if (c.kind == AnalysisCard::Kind::video) videos.push_back(c);
    ASSERT_EQ(videos.size(), 2u);
    EXPECT_EQ(videos[0].session, 0);
    EXPECT_EQ(videos[1].session, 1);
}

TEST(AnalysisView, TheCardMenuAddsEachKind) {
    ScreenRig s;
    s.lib.open();
    s.build();
    const QList<QAction*> items = s.bar()->cardMenu()->actions();
    QStringList titles;
    for (QAction* a : items) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Gráfico", "Mapa da pista", "Parciais", "Onboard (vídeo)"}));
    items.at(2)->trigger();
    spin();
    EXPECT_TRUE(cardOf(s.layout(), AnalysisCard::Kind::splits));
    EXPECT_NE(s.view->board()->tile(cardOf(s.layout(), AnalysisCard::Kind::splits)->id), nullptr);
}

// The bar by keyboard: choosing an axis keeps the focus on the button pressed, and Tab walks the
// view tabs with the rest of the bar (in the order they are seen), so a view can be opened by key.
TEST(AnalysisView, TheBarsButtonsKeepTheFocusAndTheViewTabsAreInTheTabOrder) {
    ScreenRig s;
    s.lib.open();
    s.build();
    s.layout().addView();
    spin();
    s.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.view.get()));
    ViewsBar* bar = s.bar();
    for (BarButton* b : {bar->timeButton(), bar->distanceButton(), bar->timeButton()}) {
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Space);
        spin();
        EXPECT_EQ(QApplication::focusWidget(), b) << b->text().toStdString();
    }
    EXPECT_EQ(s.lib.settings->text("analiseEixo"), QStringLiteral("tempo"));
    // By the pointer too: the button clicked has the focus, not what had it before.
    for (BarButton* b : {bar->distanceButton(), bar->timeButton()}) {
        click(b);
        spin();
        QWidget* f = QApplication::focusWidget();
        EXPECT_EQ(f, b) << b->text().toStdString() << " "
                        << (f ? f->metaObject()->className() : "none") << " "
                        << (f ? f->accessibleName().toStdString() : "");
    }

    // Forward from the first tab: every tab, then the bar's buttons from left to right.
    ASSERT_EQ(bar->tabs().size(), 2);
    BarButton* first = bar->tabs().at(0);
    first->setFocus(Qt::TabFocusReason);
    spin();
    ASSERT_EQ(QApplication::focusWidget(), first);
    QList<QWidget*> walked{first};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.append(QApplication::focusWidget());
    }
    EXPECT_EQ(walked, (QList<QWidget*>{first, bar->tabs().at(1), bar->newViewButton(),
                                       bar->cardButton(), bar->notesButton()}));
    // And back.
    for (QWidget* w : {bar->cardButton(), bar->newViewButton(), bar->tabs().at(1)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), w);
    }
    // Space on a focused tab opens its view; the tab that shows it has the focus afterwards.
    bar->tabs().at(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->tabs().at(1), Qt::Key_Space);
    spin();
    EXPECT_EQ(s.layout().viewIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), bar->tabs().at(1));
}

// A board narrower than the whole bar (the smallest window leaves it about 650 px): the bar folds
// "Nova View", "Zoom" and "Volta inteira" into icons and every item keeps its whole width (the
// first tab read "empo-Distânc" when the bar was measured with the folded sizes); wide, it
// unfolds again.
TEST(AnalysisView, TheBarFoldsToFitTheSmallestWindowAndNoItemIsCut) {
    ScreenRig s;
    s.lib.open();
    s.build();
    for (const int width : {1000 - 56 - 290 - 1, 1100, 1000 - 56 - 290 - 1}) {
        s.view->resize(width, 600);
        spin();
        // The unfolded bar does not hold the screen wider than the window leaves it.
        EXPECT_EQ(s.view->width(), width);
        ViewsBar* bar = s.bar();
        if (width > 1000) EXPECT_FALSE(bar->compact());
        QList<BarButton*> items = bar->tabs();
        items << bar->newViewButton() << bar->cardButton() << bar->zoomButton()
              << bar->wholeLapButton() << bar->distanceButton() << bar->timeButton();
        for (BarButton* b : items) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << width << " " << b->text().toStdString();
            EXPECT_GE(b->mapTo(bar, QPoint(0, 0)).x(), 0) << width << " " << b->text().toStdString();
            EXPECT_LE(b->mapTo(bar, QPoint(b->width(), 0)).x(), bar->width())
                << width << " " << b->text().toStdString();
        }
    }
}

#include "ScreenTest.moc"
