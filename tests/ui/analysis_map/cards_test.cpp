// The map and splits cards as real widgets over a synthetic session: the charts' cursor moves the
// map's dots, a sector cell focuses and zooms, the Δ switch is kept, the rotation is stored per
// track, and the backdrop loads, waits and clears as a user would see it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>

#include "MapHelpers.h"
#include "ZavoraUI/analysis/board/CardPieces.h"
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"
#include "ZavoraUI/analysis/screen/AnalysisView.h"
#include "ZavoraUI/analysis/splits/SplitsCard.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "ZavoraUI/kit/Theme.h"
#include "ZavoraUI/nav/Navigation.h"
#include "analysis/LapColors.h"

using namespace zavora;
using namespace zavora::test;

namespace {
// Puts the map and splits cards on a Board, acts on them by mouse, wheel, accessibility action or
// a change of the shared state, and reads back geometry, texts, pixels and redraw counters. The
// cards do not talk to each other: a click in the splits table changes the AnalysisState, and the
// map follows that. Waits for a gesture to rest are moved by the Board's fake clock, while
// background pictures arrive through the real event loop, so tests use clock.advance() for the
// first and spinUntil() for the second. settle() comes before measurements, so that layout and
// first paint are done.
void settle(QWidget& w) {
    w.show();
    QCoreApplication::processEvents();
    w.grab();  // paints once, building the cached layers
}
}  // namespace

TEST(TrackMapCard, TheChartsCursorMovesTheDotsOfEveryShownLap) {
    Board b;
    b.open();
    const auto laps = b.state.splits().at(0);
    // Looks for a lap that is not shown yet, so that toggling it adds one and at least two laps
    // have dots to compare.
    const auto hidden = std::find_if(laps.begin(), laps.end(), [&](const SplitReport::Lap& l) {
        return !b.state.selected().contains(LapKey{0, l.number});
    });
    ASSERT_NE(hidden, laps.end());
    const std::size_t before = b.state.shownLaps().size();
    ASSERT_GE(before, 1u);
    b.state.toggle(LapKey{0, hidden->number});
    const std::size_t shown = b.state.shownLaps().size();
    ASSERT_EQ(shown, before + 1);
    TrackMapCard card(b.context());
    card.resize(600, 420);
    settle(card);
    EXPECT_TRUE(card.canvas()->cursorPoints().empty()) << "no cursor, no dot";

    b.state.setCursor(100.0);
    const auto first = card.canvas()->cursorPoints();
    ASSERT_EQ(first.size(), shown);
    for (const auto& p : first) ASSERT_TRUE(p);
    b.state.setCursor(300.0);
    const auto second = card.canvas()->cursorPoints();
    // Both lists follow the order of the shown laps, so index i is the same lap at 100 and at 300.
    // Moving 200 along the axis must shift its dot by more than 20 px, more than rounding could
    // explain.
    for (std::size_t i = 0; i < shown; ++i) {
        ASSERT_TRUE(second[i]);
        EXPECT_GT(std::hypot(second[i]->x() - first[i]->x(), second[i]->y() - first[i]->y()), 20)
            << i;
    }

    // The dot is drawn in the lap's colour where the model says (the last shown lap on top).
    const QImage shot = card.canvas()->grab().toImage();
    // The last shown lap is the one to compare, because its dot is painted over the others where
    // they meet.
    const QColor expected = [&] {
        const auto c = LapColors::components(b.state.colorHex(b.state.shownLaps().back().first));
        return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue));
    }();
    // Cursor points are in widget coordinates while the grabbed image is in device pixels, so the
    // point is scaled by the image's ratio before its pixel is read.
    const QColor seen = shot.pixelColor((*second.back() * shot.devicePixelRatio()).toPoint());
    EXPECT_NEAR(seen.red(), expected.red(), 12);
    EXPECT_NEAR(seen.green(), expected.green(), 12);
    EXPECT_NEAR(seen.blue(), expected.blue(), 12);
}

TEST(TrackMapCard, WheelZoomsDoubleClickFitsAndRotationIsStoredPerTrack) {
    Board b;
    b.open();
    TrackMapCard card(b.context(), &b.imagery, &b.clock);
    card.resize(600, 420);
    settle(card);
    EXPECT_FALSE(card.fitButton()->isVisible());
    // An angle delta of 120 is one notch of an ordinary wheel, and one notch multiplies the zoom
    // by e^0.25, about 1.28.
    QWheelEvent wheel(QPointF(200, 150), card.canvas()->mapToGlobal(QPointF(200, 150)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(card.canvas(), &wheel);
    EXPECT_NEAR(card.canvas()->view().zoom, std::exp(0.25), 1e-9);
    EXPECT_TRUE(card.fitButton()->isVisible()) << "zoomed: the fit button shows";
    QTest::mouseDClick(card.canvas(), Qt::LeftButton, {}, QPoint(100, 100));
    // The whole view is compared, not only the zoom, so the shift made by zooming about a point
    // must be gone too.
    EXPECT_EQ(card.canvas()->view(), MapView{});

    // A run of presses turns the map at once and is written to the library once it rests.
    QSignalSpy written(&b.store.database(), &SessionDatabase::rotationsChanged);
    // Each press turns 5°: `false` anticlockwise, `true` clockwise. From 0, two presses back and
    // one forward give -5, which is kept as 355.
    card.rotateButton(false)->click();
    card.rotateButton(false)->click();
    card.rotateButton(true)->click();
    EXPECT_DOUBLE_EQ(card.canvas()->rotation(), 355);
    EXPECT_EQ(card.rotateButton(false)->toolTip(),
              QStringLiteral("Girar o mapa 5° no sentido anti-horário (agora 355°). Botão "
                             "direito: voltar ao norte"));
    // One millisecond short of the settle time the library must still hold the old 0; the single
    // millisecond after it brings the write.
    b.clock.advance(std::chrono::milliseconds(TrackMapCanvas::settleMs - 1));
    EXPECT_DOUBLE_EQ(b.store.database().mapRotation(b.state.trackName()), 0) << "still turning";
    EXPECT_EQ(written.count(), 0);
    b.clock.advance(std::chrono::milliseconds(1));
    EXPECT_DOUBLE_EQ(b.store.database().mapRotation(b.state.trackName()), 355);
    EXPECT_EQ(written.count(), 1) << "one write for the run";
    EXPECT_DOUBLE_EQ(card.canvas()->rotation(), 355);

    card.rotateButton(true)->click();
    // The reset comes while the press before it is still waiting to be written, and the library
    // must end with the reset's value.
    card.resetNorth();
    b.clock.advance(std::chrono::milliseconds(TrackMapCanvas::settleMs));
    EXPECT_DOUBLE_EQ(b.store.database().mapRotation(b.state.trackName()), 0)
        << "the reset is the last word";
    EXPECT_DOUBLE_EQ(card.canvas()->rotation(), 0);
}

TEST(TrackMapCard, ATurnNotYetWrittenIsWrittenWhenTheCardCloses) {
    Board b;
    b.open();
    {
        // The inner scope destroys the card while its turn is still pending. The fake clock has
        // not moved, so the 10° found afterwards can only have been written on closing.
        TrackMapCard card(b.context(), &b.imagery, &b.clock);
        card.resize(600, 420);
        settle(card);
        card.rotate(5);
        card.rotate(5);
        EXPECT_DOUBLE_EQ(b.store.database().mapRotation(b.state.trackName()), 0);
    }
    EXPECT_DOUBLE_EQ(b.store.database().mapRotation(b.state.trackName()), 10);
    // Runs past the time at which the pending write was due, to show that nothing left from the
    // destroyed card changes the stored value.
    b.clock.advance(std::chrono::milliseconds(TrackMapCanvas::settleMs));
    EXPECT_DOUBLE_EQ(b.store.database().mapRotation(b.state.trackName()), 10);
}

// A narrow map or splits card, with the board's own header pieces: the minimise and close
// buttons stay whole inside the card at every width down to the board's least (150), the splits
// switch is whole or gives way (never "emp" for "Tempo"), and the title keeps what fits of itself
// between them instead of overlapping or vanishing.
TEST(CardHeaders, ANarrowCardKeepsItsControlsWholeAndWhatFitsOfItsTitle) {
    struct Case {
        AnalysisCard::Kind kind;
        int width;
        // Expected visibility of the two mode buttons: at 150 and 200 px they give way, from 250
        // px they show. It stays false for the map, which has no such switch.
        bool modes;  // the splits switch shows
    } cases[] = {
        {AnalysisCard::Kind::map, 150, false},    {AnalysisCard::Kind::map, 175, false},
        {AnalysisCard::Kind::map, 200, false},    {AnalysisCard::Kind::map, 320, false},
        {AnalysisCard::Kind::splits, 150, false}, {AnalysisCard::Kind::splits, 200, false},
        {AnalysisCard::Kind::splits, 250, true},  {AnalysisCard::Kind::splits, 400, true},
    };
    for (const Case& c : cases) {
        const bool map = c.kind == AnalysisCard::Kind::map;
        const std::string what = (map ? "map " : "splits ") + std::to_string(c.width);
        Board b;
        b.open();
        // Declared after `b`, so it is destroyed first, and the card inside it goes while the
        // store and state it uses still exist.
        QWidget board;
        const QUuid id = QUuid::createUuid();
        // The grip and controls are made here and handed over in the context. The mapTo(card, …)
        // calls below work only because the card has taken them in among its child widgets.
        auto* grip = new CardGrip(b.state.layout(), id, c.kind);
        auto* controls = new CardControls(b.state.layout(), id, false);
        CardContext ctx{b.store, b.state, b.settings, id, grip, controls, &board};
        // The two card types do not convert to each other, so one side is cast to give the
        // conditional a common type.
        QWidget* card = map ? static_cast<QWidget*>(new TrackMapCard(ctx)) : new SplitsCard(ctx);
        card->setGeometry(0, 0, c.width, 320);
        board.resize(c.width, 320);
        settle(board);
        const QRect inside = card->rect();
        for (QWidget* w : {static_cast<QWidget*>(controls->minimizeButton()),
                           static_cast<QWidget*>(controls->closeButton())}) {
            ASSERT_TRUE(w->isVisible()) << what;
            // Each button's corner is mapped into the card's coordinates, so that the whole
            // rectangle, not only its origin, is tested against the card's edges.
            EXPECT_TRUE(inside.contains(QRect(w->mapTo(card, QPoint(0, 0)), w->size()))) << what;
            // Being inside is not enough: a layout could also squeeze the button, so its width is
            // checked as well.
            EXPECT_GE(w->width(), std::max(w->minimumWidth(), 20)) << what;
        }
        auto* title = card->findChild<ElidedLabel*>();
        ASSERT_TRUE(title) << what;
        EXPECT_TRUE(title->isVisible()) << what;
        EXPECT_FALSE(title->text().isEmpty()) << what;
        // Non-empty text alone would pass for a label squeezed to nothing, so the title must also
        // keep some width.
        EXPECT_GE(title->width(), 12) << what;
        // The title's right edge must not pass the left edge of the controls, and below, its left
        // edge must not come before the grip's right edge.
        const int titleRight = title->mapTo(card, QPoint(title->width(), 0)).x();
        EXPECT_LE(titleRight, controls->mapTo(card, QPoint(0, 0)).x()) << what;
        EXPECT_GE(title->mapTo(card, QPoint(0, 0)).x(),
                  grip->mapTo(card, QPoint(grip->width(), 0)).x())
            << what;
        if (!map) {
            auto* splits = static_cast<SplitsCard*>(card);
            for (bool delta : {false, true}) {
                SplitsModeButton* m = splits->modeButton(delta);
                EXPECT_EQ(m->isVisible(), c.modes) << what;
                if (c.modes) {
                    // A width equal to the size hint means the button's label is not cut off.
                    EXPECT_EQ(m->width(), m->sizeHint().width()) << what;
                    EXPECT_GE(m->mapTo(card, QPoint(0, 0)).x(), titleRight) << what;
                }
            }
        }
    }
}

TEST(SplitsCard, ASectorCellFocusesAndZoomsAndTheMapFollows) {
    Board b;
    b.open();
    // The test clicks sector index 1 and then the header of index 0, so two sectors are needed.
    ASSERT_GE(b.state.segments().size(), 2);
    QWidget board;
    // Both cards get their context from the same Board, so the shared state is the only way a
    // click in one can reach the other.
    auto* splits = new SplitsCard(b.context(&board));
    auto* map = new TrackMapCard(b.context(&board));
    splits->setGeometry(0, 0, 900, 400);
    map->setGeometry(0, 400, 600, 400);
    board.resize(900, 800);
    settle(board);
    const auto laps = b.state.splits().at(0);
    // The fourth lap is not selected at the start, which the next line makes sure of; the click on
    // its sector must therefore also show it.
    const LapKey key{0, laps[3].number};
    ASSERT_FALSE(b.state.selected().contains(key));
    const auto cell = splits->table()->cellRect(key, 1);
    ASSERT_TRUE(cell);
    // Cell rectangles are in the viewport's coordinates, so the click goes to the viewport and not
    // to the table itself.
    QTest::mouseClick(splits->table()->viewport(), Qt::LeftButton, {}, cell->center());
    ASSERT_TRUE(b.state.focus());
    // Sector indexes start at 0, so 1 is the second sector. The second value tells a zoomed focus,
    // from a cell, from a plain one, from a header.
    EXPECT_EQ(*b.state.focus(), (SectorFocus{1, true}));
    EXPECT_TRUE(b.state.range());
    EXPECT_TRUE(b.state.selected().contains(key)) << "the lap is shown";
    EXPECT_GT(map->canvas()->view().zoom, 1) << "the map zooms to the sector";

    // The header of another sector focuses it without zoom; the map goes back to the whole track.
    QTest::mouseClick(splits->table()->header(), Qt::LeftButton, {},
                      splits->table()->headerCellRect(0).center());
    // The focus moves from {1, true} to {0, false}: another sector and no zoom, so the map must
    // give up the view it had for the cell.
    EXPECT_EQ(*b.state.focus(), (SectorFocus{0, false}));
    EXPECT_EQ(map->canvas()->view(), MapView{});
    QTest::mouseClick(splits->table()->header(), Qt::LeftButton, {},
                      splits->table()->headerCellRect(0).center());
    EXPECT_FALSE(b.state.focus()) << "clicking the focused header clears it";
}

// Showing or hiding a lap rebuilds the table, freeing the row that was clicked, while the click
// is still being handled: the click works on its lap to the end all the same.
TEST(SplitsCard, AClickOnALapRowWorksOnThatLapThoughItsRowIsRebuiltMeanwhile) {
    enum class Part { label, cell };
    struct Case {
        const char* name;
        Part part;
        bool shownBefore;
    } const cases[] = {
        {"the label of a hidden lap", Part::label, false},
        {"the label of a shown lap", Part::label, true},
        {"a sector of a hidden lap", Part::cell, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        b.open();
        SplitsCard card(b.context());
        card.resize(900, 500);
        settle(card);
        std::optional<LapKey> key;
        const auto laps = b.state.splits().at(0);
        // Takes the last lap with the wanted visibility, leaving out the reference lap, so that no
        // case hides the lap the others are compared with.
        for (const auto& lap : laps) {
            const LapKey k{0, lap.number};
            if (b.state.selected().contains(k) == c.shownBefore && k != b.state.reference())
                key = k;
        }
        ASSERT_TRUE(key);
        // A label click only shows or hides the lap; a cell click also focuses a sector, so it has
        // more left to do after the rebuild.
        const auto at = c.part == Part::label ? card.table()->labelRect(*key)
                                              : card.table()->cellRect(*key, 1);
        ASSERT_TRUE(at);
        QTest::mouseClick(card.table()->viewport(), Qt::LeftButton, {}, at->center());
        // The lap's visibility must be the opposite of what it was: a hidden lap appears, a shown
        // one goes.
        EXPECT_EQ(b.state.selected().contains(*key), !c.shownBefore);
        // Colours follow visibility: a lap that is shown gets an entry in the colour index, and
        // one that is hidden gives its entry up.
        EXPECT_EQ(b.state.colorIndex().contains(*key), !c.shownBefore);
        if (c.part == Part::cell) {
            // Focus and range can be right only if the click still knew its lap and sector once
            // the lap had been shown.
            ASSERT_TRUE(b.state.focus());
            EXPECT_EQ(*b.state.focus(), (SectorFocus{1, true}));
            EXPECT_TRUE(b.state.range());
        }
    }
}

TEST(SplitsCard, TheCheckBoxTakesALapOutOfTheStatistics) {
    Board b;
    b.open();
    SplitsCard card(b.context());
    card.resize(900, 500);
    settle(card);
    const LapKey key{0, b.state.splits().at(0)[1].number};
    const auto box = card.table()->checkBoxRect(key);
    ASSERT_TRUE(box);
    QTest::mouseClick(card.table()->viewport(), Qt::LeftButton, {}, box->center());
    EXPECT_TRUE(b.state.ignored().contains(key));
    // Read after the click, since ignoring a lap changes the table's rows. The search checks the
    // kind as well as the key, so that only a lap's own row can match.
    const auto& rows = card.table()->table().rows;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const SplitRow& r) {
        return r.kind == SplitRow::Kind::lap && r.key == key;
    });
    ASSERT_NE(row, rows.end());
    EXPECT_FALSE(row->counted);
    EXPECT_EQ(row->help, QStringLiteral("Fora das contas"));
    // The last cell holds the lap's difference, which has no meaning for a lap outside the
    // statistics. For the same reason no cell of the row may keep a heat shade.
    EXPECT_TRUE(row->cells.back().text.isEmpty());
    for (const SplitCell& c : row->cells) EXPECT_EQ(c.heat, 0);
}

TEST(SplitsCard, TheDeltaSwitchIsKeptForEveryCardAndAfterARestart) {
    Board b;
    b.open();
    SplitsCard one(b.context());
    // Built before the switch is pressed, so it has to follow a change and cannot pass just by
    // reading the setting when it is created.
    SplitsCard two(b.context());
    one.resize(900, 500);
    settle(one);
    EXPECT_TRUE(one.modeButton(false)->isChecked());
    QTest::mouseClick(one.modeButton(true), Qt::LeftButton);
    EXPECT_TRUE(two.modeButton(true)->isChecked()) << "every splits card follows";
    // A second Settings object on the same file shows that the choice was written out. The default
    // given is false, so a missing key would fail the check.
    Settings reopened(b.settings.filePath());
    EXPECT_TRUE(reopened.flag(QStringLiteral("parciaisDelta"), false));
    // In Δ mode the best sector of the session reads 0,000.
    bool zero = false;
    // Walks the sector columns only: cell 0 comes before the first sector and the last cell is the
    // difference. The best sector is the bold one, and its distance from itself is written with a
    // decimal comma.
    for (const SplitRow& r : one.table()->table().rows)
        if (r.kind == SplitRow::Kind::lap)
            for (std::size_t c = 1; c + 1 < r.cells.size(); ++c)
                zero = zero || (r.cells[c].bold && r.cells[c].text == QStringLiteral("0,000"));
    EXPECT_TRUE(zero);
}

TEST(SplitsCard, PaintedTextsAreLaidOutAgainAfterEveryModelChange) {
    Board b;
    b.open();
    SplitsCard card(b.context());
    card.resize(900, 500);
    settle(card);
    SplitsTableView& view = *card.table();
    const LapKey key{0, b.state.splits().at(0)[1].number};
    // Finds the lap's row anew on each call, because a model change rebuilds the rows and may move
    // it; -1 means the lap has no row.
    auto rowOf = [&] {
        const auto& rows = view.table().rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == SplitRow::Kind::lap && rows[i].key == key) return int(i);
        return -1;
    };
    const int row = rowOf();
    ASSERT_GE(row, 0);
    const QString time = view.cellText(row, 1).text();
    // cellText() gives the text as laid out for painting, while the table holds the text it should
    // show. A layout kept too long would make the two differ.
    EXPECT_EQ(time, view.table().rows[std::size_t(row)].cells[1].text);
    const int last = int(view.table().rows[std::size_t(row)].cells.size()) - 1;
    const QString difference = view.cellText(row, last).text();
    EXPECT_FALSE(difference.isEmpty());

    QTest::mouseClick(card.modeButton(true), Qt::LeftButton);
    settle(card);
    const QString delta = view.cellText(rowOf(), 1).text();
    EXPECT_NE(delta, time) << "the Δ switch lays the cells out again";
    // Having changed is not enough: the painted text must also be the one the table now holds.
    EXPECT_EQ(delta, view.table().rows[std::size_t(rowOf())].cells[1].text);

    b.state.toggleIgnored(key);  // a model change: the lap leaves the statistics
    settle(card);
    // Taken again after the toggle, since the rows read before it may have been replaced.
    const auto& cells = view.table().rows[std::size_t(rowOf())].cells;
    EXPECT_TRUE(view.cellText(rowOf(), int(cells.size()) - 1).text().isEmpty())
        << "an ignored lap has no difference any more";
}

// The rows are painted from a picture kept between repaints; each thing the picture shows, when
// it changes, draws the rows again, and a repaint that changes nothing only copies the picture.
TEST(SplitsCard, TheRowsPictureIsDrawnAgainWhenAnythingItShowsChanges) {
    Board b;
    b.open();
    SplitsCard card(b.context());
    // Low enough for the rows to overflow, as the scroll cases need; the check on the scroll bar's
    // maximum guards this.
    card.resize(900, 220);
    settle(card);
    SplitsTableView& view = *card.table();
    const LapKey key{0, b.state.splits().at(0)[1].number};
    // Sends a plain mouse move, with no button held, over the lap's label. The failed check inside
    // would leave only this function, not the test.
    auto hoverLabel = [&] {
        const auto label = view.labelRect(key);
        ASSERT_TRUE(label);
        QMouseEvent move(QEvent::MouseMove, QPointF(label->center()),
                         view.viewport()->mapToGlobal(QPointF(label->center())), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
    };
    ASSERT_GT(view.verticalScrollBar()->maximum(), 0) << "the rows must overflow to scroll";
    // The changes run one after another on the same card, so their order counts: the horizontal
    // scroll needs the card narrowed to 300, and the size case then widens it again.
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"the hovered row", hoverLabel},
        {"the vertical scroll", [&] { view.verticalScrollBar()->setValue(30); }},
        {"the horizontal scroll",
         [&] {
             card.resize(300, 220);
             settle(card);
             ASSERT_GT(view.horizontalScrollBar()->maximum(), 0);
             view.horizontalScrollBar()->setValue(20);
         }},
        {"the size", [&] { card.resize(900, 300); }},
        {"the model", [&] { b.state.toggleIgnored(key); }},
        {"the mode", [&] { QTest::mouseClick(card.modeButton(true), Qt::LeftButton); }},
        {"the appearance", [&] { card.setPalette(Theme::qpalette(!Palette::of(&card).dark)); }},
    };
    for (const auto& c : changes) {
        // Lets pending draws finish first, so that the counter read next moves only for the change
        // under test.
        settle(card);
        const quint64 before = view.rowsDrawn();
        const QImage was = view.viewport()->grab().toImage();
        EXPECT_EQ(view.rowsDrawn(), before) << "a repaint without a change copies the picture";
        c.make();
        settle(card);
        const QImage now = view.viewport()->grab().toImage();
        EXPECT_GT(view.rowsDrawn(), before) << c.change;
        // The counter alone could rise for a redraw that shows nothing new, so the picture must
        // differ as well.
        EXPECT_NE(now, was) << c.change << " shows";
    }
}

TEST(TrackMapCard, TheKeptLayersFollowAChangeOfAppearance) {
    Board b;
    b.open();
    TrackMapCard card(b.context(), &b.imagery, &b.clock);
    card.resize(600, 420);
    settle(card);
    // Whatever appearance the card starts with, at least the second round is a real switch, made
    // with layers already painted in the other colours.
    for (bool dark : {true, false}) {
        card.setPalette(Theme::qpalette(dark));
        settle(card);
        const QImage shot = card.canvas()->grab().toImage();
        // A pixel near the corner is read as bare card, away from the traces.
        EXPECT_EQ(shot.pixelColor(4, 4).rgb(), Palette{dark}.card().rgb())
            << (dark ? "dark" : "light") << ": the canvas keeps the other appearance's colour";
    }
}

// At rest the traces are kept apart from the background: a new picture is drawn under them
// without stroking them again, while the picture's first arrival (the band turns into a veil)
// and a change of view stroke them again.
TEST(TrackMapCard, ANewBackgroundPictureIsDrawnUnderTheKeptTraces) {
    Board b;
    b.open();
    b.state.setCursor(200.0);
    TrackMapCard card(b.context());
    card.resize(600, 420);
    settle(card);
    TrackMapCanvas& canvas = *card.canvas();
    // The cursor serves only to find a pixel that lies on a trace. The point is copied before the
    // cursor is cleared, because there are no points without a cursor.
    const auto points = canvas.cursorPoints();
    ASSERT_FALSE(points.empty());
    ASSERT_TRUE(points.front());
    const QPointF onTrace = *points.front();
    b.state.setCursor(std::nullopt);  // no dot over the trace

    // Set once the card is already painted, so that the count read below belongs to traces stroked
    // without a picture.
    b.settings.setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("osm"));
    settle(card);
    ASSERT_FALSE(canvas.backdrop().loaded()) << "the picture arrives later";
    const quint64 plain = canvas.tracesDrawn();
    ASSERT_TRUE(spinUntil([&] { return canvas.backdrop().loaded().has_value(); }, 5000));
    settle(card);
    EXPECT_GT(canvas.tracesDrawn(), plain) << "over imagery the band is a veil";

    const quint64 veiled = canvas.tracesDrawn();
    // Pure green is neither the card's colour nor one the fake tiles paint, so a green pixel can
    // only come from this picture. It takes over the loaded picture's region, so it covers the
    // same ground.
    QImage green(512, 512, QImage::Format_ARGB32_Premultiplied);
    green.fill(QColor(0, 255, 0));
    canvas.backdrop().take(MapPicture::of(green, canvas.backdrop().loaded()->region));
    settle(card);
    const QImage shown = canvas.grab().toImage();
    EXPECT_EQ(canvas.tracesDrawn(), veiled) << "another picture keeps the stroked traces";
    EXPECT_EQ(shown.pixelColor(QPoint(4, shown.height() / 2)), QColor(0, 255, 0))
        << "the new picture shows";
    // Read where the cursor's dot was: a pixel that is not green shows that the kept traces were
    // painted over the new picture, not lost under it.
    EXPECT_NE(shown.pixelColor((onTrace * shown.devicePixelRatio()).toPoint()), QColor(0, 255, 0))
        << "the traces lie over it";

    MapView zoomed;
    zoomed.zoom = 2;
    canvas.setView(zoomed);
    settle(card);
    EXPECT_GT(canvas.tracesDrawn(), veiled) << "another view strokes them again";
}

namespace {
// Where the shown laps pass at 48 distances along the reference lap, in canvas coordinates.
std::vector<QPointF> lapPoints(Board& b, TrackMapCanvas& canvas) {
    // Needs an open session: both the reference lap and its trace are used without a check.
    const LapTrace* ref = b.state.traceRef(*b.state.reference());
    std::vector<QPointF> out;
    for (int i = 0; i < 48; ++i) {
        // Takes the middle of each of 48 equal parts, from 0.5/48 to 47.5/48 of the lap, so
        // neither end is used. The cursor is left at the last place, so callers grab their image
        // first, before a dot moves onto the points they check.
        b.state.setCursor(ref->length() * (i + 0.5) / 48);
        // Each cursor position gives one point per shown lap. Points without a position, or within
        // 3 px of the canvas edge, are left out.
        for (const auto& p : canvas.cursorPoints())
            if (p && QRectF(canvas.rect()).adjusted(3, 3, -3, -3).contains(*p)) out.push_back(*p);
    }
    return out;
}

// How many of `points` show the card's bare colour in `shot` (none lies on a drawn trace).
int bare(const QImage& shot, const std::vector<QPointF>& points, const QColor& card) {
    // Counts exact matches with the card's colour, so a pixel that a trace covers even partly does
    // not count. Callers expect 0.
    int n = 0;
    for (const QPointF& p : points)
        n += shot.pixelColor((p * shot.devicePixelRatio()).toPoint()) == card;
    return n;
}
}  // namespace

TEST(TrackMapCard, AWheelRunsFramesShowTheLapsWhereItsViewsPutThemAndTheRestIsExact) {
    Board b;
    b.open();
    TrackMapCard card(b.context(), &b.imagery, &b.clock);
    card.resize(600, 420);
    settle(card);
    TrackMapCanvas& canvas = *card.canvas();
    const QColor ground = Palette::of(&canvas).card();
    // The count to compare with: frames during the run must leave it alone, and coming to rest
    // must raise it by exactly one.
    const quint64 atRest = canvas.tracesDrawn();
    // Returns the frame painted right after the wheel event. The fake clock has not moved, so this
    // is a frame of the running gesture and not the rest frame.
    const auto wheel = [&](QPointF at, int delta) {
        QWheelEvent e(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&canvas, &e);
        return canvas.grab().toImage();
    };

    // Zooming in twice about a point away from the centre.
    wheel(QPointF(200, 150), 120);
    const QImage turning = wheel(QPointF(200, 150), 120);
    EXPECT_TRUE(canvas.moving());
    EXPECT_EQ(canvas.tracesDrawn(), atRest) << "the layer kept at rest is not stroked meanwhile";
    const auto points = lapPoints(b, canvas);
    // With no points, a count of 0 bare pixels would prove nothing, so a minimum is asked for
    // first.
    ASSERT_GE(points.size(), 6u);
    EXPECT_EQ(bare(turning, points, ground), 0) << "the laps lie where the new view puts them";

    b.clock.advance(std::chrono::milliseconds(TrackMapCanvas::settleMs));
    EXPECT_FALSE(canvas.moving());
    const QImage rested = canvas.grab().toImage();
    EXPECT_EQ(canvas.tracesDrawn(), atRest + 1) << "stroked once, when the run rests";
    // A new card given the same view directly has never been through a gesture, so its picture is
    // the measure for the rest frame. It shares the state, so its cursor dots, left by
    // lapPoints(), fall in the same places.
    TrackMapCard fresh(b.context(), &b.imagery, &b.clock);
    fresh.resize(600, 420);
    fresh.canvas()->setView(canvas.view());
    settle(fresh);
    EXPECT_EQ(rested, fresh.canvas()->grab().toImage()) << "the rest frame is exact";

    // Zooming out brings in laps that lay beyond the edges.
    const QImage out = wheel(QPointF(300, 210), -120);
    const auto wider = lapPoints(b, canvas);
    ASSERT_GE(wider.size(), 6u);
    EXPECT_EQ(bare(out, wider, ground), 0);
}

// A drag's and a run of turns' frames place the traces stroked once for the gesture (with a
// margin round the view): the laps still lie where each frame's view puts them, those that lay
// beyond the edges included.
TEST(TrackMapCard, ADragsAndATurnsFramesShowTheLapsWhereTheirViewsPutThem) {
    Board b;
    b.open();
    TrackMapCard card(b.context(), &b.imagery, &b.clock);
    card.resize(600, 420);
    settle(card);
    TrackMapCanvas& canvas = *card.canvas();
    MapView zoomed;
    zoomed.zoom = 1.4;  // the lap runs past every edge
    canvas.setView(zoomed);
    settle(card);
    const QColor ground = Palette::of(&canvas).card();
    const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
    // Qt tells the button that caused an event from the buttons held during it: a move has no
    // cause but must still report the left button as held, or it would not be a drag.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button,
                           Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, canvas.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &e);
    };
    mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    // The steps are offsets from the centre, not from each other, so the last frame is 110 px
    // right and 70 px up from the press.
    for (const QPointF step : {QPointF(20, -10), QPointF(60, -40), QPointF(110, -70)}) {
        mouse(QEvent::MouseMove, centre + step, Qt::NoButton, Qt::LeftButton);
        // The frame is kept before lapPoints() moves the cursor, then compared with where the
        // current view puts the laps.
        const QImage dragged = canvas.grab().toImage();
        EXPECT_TRUE(canvas.moving());
        const auto points = lapPoints(b, canvas);
        ASSERT_GE(points.size(), 6u);
        EXPECT_EQ(bare(dragged, points, ground), 0)
            << "dragged by " << step.x() << ", " << step.y();
    }
    // Released at the last position of the drag, so that the release adds no movement of its own.
    mouse(QEvent::MouseButtonRelease, centre + QPointF(110, -70), Qt::LeftButton, Qt::NoButton);
    settle(card);

    // The clock is not advanced between turns, so the three belong to one run and the map still
    // counts as moving after each.
    for (int turn = 1; turn <= 3; ++turn) {
        card.rotate(5);
        const QImage turned = canvas.grab().toImage();
        EXPECT_TRUE(canvas.moving());
        const auto points = lapPoints(b, canvas);
        ASSERT_GE(points.size(), 6u);
        EXPECT_EQ(bare(turned, points, ground), 0) << "turn " << turn;
    }
}

namespace {
// Paints and runs the event loop a while: copies asked by a frame are made and shown.
QImage rested(QWidget& canvas) {
    // One paint is not enough: a frame may ask for a scaled copy that arrives only through the
    // event loop, and the next frame then shows it. The condition is never true, so each spin
    // simply runs its full time.
    for (int i = 0; i < 20; ++i) {
        canvas.grab();
        spinUntil([] { return false; }, 10);
    }
    return canvas.grab().toImage();
}

QImage streetGrid() {
    QImage image(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 232, 222));
    QPainter p(&image);
    // Slanted lines of changing colour and width make a wrong scale or offset show up in the
    // pixels; a plain fill would look the same at any scale.
    for (int i = 0; i < 1024; i += 37) {
        p.setPen(QPen(QColor((i * 7) % 256, 90, 160), 1 + i % 5));
        p.drawLine(i, 0, 1024 - i, 1024);
        p.drawLine(0, i, 1024, (i * 3) % 1024);
    }
    return image;
}
}  // namespace

TEST(TrackMapCard, ANewPictureComesWithItsCopyScaledForTheViewShown) {
    Board b;
    b.open();
    // Set before the card is built, so that the card asks for the picture from the start.
    b.settings.setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("osm"));
    TrackMapCard card(b.context(), &b.imagery, &b.clock);
    card.resize(600, 420);
    settle(card);
    TrackMapCanvas& canvas = *card.canvas();
    // Empty until the signal comes, so a picture that arrived without the signal is told apart
    // from one that came without its copy.
    std::optional<bool> scaledOnArrival;
    // Asked inside the signal, at the moment of arrival, before a later frame could have had the
    // copy made.
    QObject::connect(&canvas.backdrop(), &MapBackdrop::changed, &canvas,
                     [&] { scaledOnArrival = canvas.backdropScaledForView(); });
    ASSERT_TRUE(spinUntil([&] { return canvas.backdrop().loaded().has_value(); }, 5000));
    ASSERT_TRUE(scaledOnArrival);
    EXPECT_TRUE(*scaledOnArrival) << "the load made the copy off the GUI thread";
    const QImage first = canvas.grab().toImage();
    // The first frame after the arrival must already be the final one: further frames and event
    // loop runs change no pixel.
    EXPECT_EQ(rested(canvas), first) << "the same copy the view makes for itself";

    // A copy made for a view the map has left since: the frames go on to the view's own copy,
    // the same as for a picture that came without one.
    const MapPicture picture = MapPicture::of(streetGrid(), canvas.backdrop().loaded()->region);
    // Prepared for the view shown now; the zoom to 2 that follows makes this copy the wrong one by
    // the time the picture is handed over.
    const auto prepared = canvas.backdrop().prepareNow(picture);
    ASSERT_TRUE(prepared);
    MapView zoomed;
    zoomed.zoom = 2;
    canvas.setView(zoomed);
    canvas.backdrop().take(picture, prepared);
    const QImage withCopy = rested(canvas);

    TrackMapCard other(b.context(), &b.imagery, &b.clock);
    other.resize(600, 420);
    other.canvas()->setView(zoomed);
    settle(other);
    // Waits for this card's own load before handing it the picture, so that the load cannot arrive
    // later and replace it.
    ASSERT_TRUE(spinUntil([&] { return other.canvas()->backdrop().loaded().has_value(); }, 5000));
    other.canvas()->backdrop().take(picture);
    // The same picture and view must end in the same pixels, whether a copy made for another view
    // came along or none did.
    EXPECT_EQ(rested(*other.canvas()), withCopy);
    EXPECT_NE(withCopy, first);

    // Where the picture has no tiles (transparent), the card's colour shows, not the picture
    // before.
    const auto cardShare = [&](const QImage& shot) {
        const QRgb card = Palette::of(&canvas).card().rgba();
        qsizetype n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == card;
        return double(n) / double(shot.width() * shot.height());
    };
    // Under the street grid less than half shows the card, which gives the transparent picture
    // below something to differ from. There the card must fill over 0.8, the rest being left for
    // what is drawn over the background.
    EXPECT_LT(cardShare(withCopy), 0.5);
    QImage none(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::transparent);
    const MapPicture empty = MapPicture::of(none, picture.region);
    // The transparent picture also comes with its own copy, so what was painted before has to be
    // cleared, not merely covered.
    canvas.backdrop().take(empty, canvas.backdrop().prepareNow(empty));
    EXPECT_GT(cardShare(rested(canvas)), 0.8);
}

TEST(MapBackdrop, LoadsWaitsForTheSettleAndClearsOnAnotherBackground) {
    Board b;
    b.settings.setValue(QStringLiteral("analiseFundoMapa"), QStringLiteral("osm"));
    MapBackdrop backdrop(b.imagery, b.clock);
    const MapRegion r{-23.5, -46.6, 1708.59375, 1708.59375};
    // No picture is shown yet, so the first fetch starts without a wait and the clock need not be
    // advanced.
    backdrop.setFetch(MapBackground::osm, r, {2048, 2048});
    ASSERT_TRUE(spinUntil([&] { return backdrop.loaded().has_value(); }, 5000));
    EXPECT_EQ(b.tiles.calls, 1);
    EXPECT_EQ(backdrop.loaded()->region, r);

    backdrop.setFetch(MapBackground::osm, MapRegion{-23.5, -46.6, 2562.890625, 2562.890625},
                      {2048, 2048});
    // Real time passes here but the fake clock stands still, so the second request must not have
    // reached the tile service.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(b.tiles.calls, 1) << "waits 250 ms while a picture is shown";
    EXPECT_EQ(backdrop.loaded()->region, r) << "the old picture stays meanwhile";
    b.clock.advance(std::chrono::milliseconds(250));
    // Reads the picture without checking for one, which holds because the old picture stays until
    // the new one takes its place.
    ASSERT_TRUE(spinUntil([&] { return backdrop.loaded()->region != r; }, 5000));
    EXPECT_EQ(b.tiles.calls, 2);

    backdrop.setFetch(MapBackground::none, r, {2048, 2048});
    // Checked without running the event loop, so the clearing has to happen within setFetch()
    // itself.
    EXPECT_FALSE(backdrop.loaded()) << "another background clears at once";
    // Web Mercator tiles end at about 85° of latitude, so an origin at 89° has no place on them
    // and compose() gives nothing.
    EXPECT_FALSE(MapImagery::compose({89.0, 0, 1000, 1000}, 17, {}, {})) << "a polar origin";
}

namespace {
// Looks at direct children only and returns the first whose name matches exactly, or null. Items
// are looked up by name because that is what a screen reader reads out.
QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (QAccessibleInterface* c = parent->child(i); c && c->text(QAccessible::Name) == name)
            return c;
    return nullptr;
}
}  // namespace

TEST(SplitsCard, AScreenReaderHearsTheCheckBoxesAndCellsAndCanUseThem) {
    Board b;
    b.open();
    SplitsCard card(b.context());
    card.resize(900, 500);
    settle(card);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(card.table());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->role(), QAccessible::Table);

    const auto laps = b.state.splits().at(0);
    const LapKey key{0, laps[2].number};
    const QString lap = QStringLiteral("Volta ") + QString::number(key.n);
    const QString count = QStringLiteral("Contar a volta ") + QString::number(key.n);
    QAccessibleInterface* box = childNamed(table, count);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_TRUE(box->state().checked);
    // Accessible rectangles are in screen coordinates, so the viewport is mapped to the screen
    // before the two are compared.
    EXPECT_TRUE(box->rect().intersects(QRect(card.table()->viewport()->mapToGlobal(QPoint()),
                                              card.table()->viewport()->size())));
    ASSERT_TRUE(box->actionInterface());
    // Goes through the accessibility action, not a mouse click, and must have the same effect on
    // the ignored laps.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(b.state.ignored().contains(key));
    EXPECT_FALSE(box->isValid()) << "the table was rebuilt: its items are new";
    // The same name finds the new item, which must now report the changed state.
    box = childNamed(table, count);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->state().checked);
    EXPECT_EQ(box->text(QAccessible::Description), QStringLiteral("Fora das contas"));

    // A sector cell reads its lap, its sector's own name and the painted text; pressing it zooms.
    const SplitsTable& t = card.table()->table();
    const auto row = std::find_if(t.rows.begin(), t.rows.end(), [&](const SplitRow& r) {
        return r.kind == SplitRow::Kind::lap && r.key == key;
    });
    ASSERT_NE(row, t.rows.end());
    // Sector 1 is read from cell 2, since cell 0 comes before the sectors.
    const QString cellName = lap + QStringLiteral(", ") + b.state.segments()[1].name +
                             QStringLiteral(": ") + row->cells[2].text;
    QAccessibleInterface* cell = childNamed(table, cellName);
    ASSERT_TRUE(cell) << cellName.toStdString();
    ASSERT_TRUE(cell->actionInterface());
    cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(b.state.focus());
    // The same result as a mouse click on the cell: sector 1 focused with zoom, and its lap shown.
    EXPECT_EQ(*b.state.focus(), (SectorFocus{1, true}));
    EXPECT_TRUE(b.state.selected().contains(key));

    QAccessibleInterface* header = childNamed(table, b.state.segments()[0].name);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
    header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Pressing the header focuses its sector without zoom, as a click on it does.
    EXPECT_EQ(*b.state.focus(), (SectorFocus{0, false}));
}

TEST(TrackMapCard, TheBoardHandsItTheWindowsNavigationForManagingMaps) {
    Board b;
    b.open();
    const AnalysisCard card = AnalysisCard::make(AnalysisCard::Kind::map);
    const auto manageAction = [](TrackMapCard& map) -> QAction* {
        QMenu* menu = map.mapMenuButton()->menu();
        // Sending the signal by hand fills the menu without opening it, so the test needs no popup
        // on screen.
        emit menu->aboutToShow();  // the menu is filled as it opens
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Gerenciar mapas…")) return a;
        return nullptr;
    };

    // Declared before the view that is given its address, so that it outlives both the view and
    // the card.
    Navigation navigation;
    AnalysisView view(b.store, b.state, b.settings, nullptr, &navigation);
    // The card is built without a parent, so no widget would delete it; the test owns it and
    // destroys it before the view.
    std::unique_ptr<QWidget> built(view.cardView(card, nullptr));
    auto* map = qobject_cast<TrackMapCard*>(built.get());
    ASSERT_TRUE(map);
    QAction* manage = manageAction(*map);
    ASSERT_TRUE(manage) << "a card built in a window offers the track maps";
    // Choosing the entry must come out as a request on the navigation object, exactly once.
    QSignalSpy opened(&navigation, &Navigation::openTrackMaps);
    manage->trigger();
    EXPECT_EQ(opened.count(), 1);

    // Built without a navigation object, the only difference from the view above, so the missing
    // menu entry can be put down to that.
    AnalysisView alone(b.store, b.state, b.settings);
    std::unique_ptr<QWidget> outside(alone.cardView(card, nullptr));
    auto* lone = qobject_cast<TrackMapCard*>(outside.get());
    ASSERT_TRUE(lone);
    EXPECT_FALSE(manageAction(*lone)) << "no window, nowhere to manage maps";
}
