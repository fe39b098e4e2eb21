// The card board with real widgets and synthetic mouse and drag events: a card dragged by its
// grip onto each side of another card, into its middle and onto each edge strip; drags that no
// zone takes; a divider dragged (back and forth, written once at release) and double-clicked;
// minimising, showing and closing cards; scrolling when the view does not fit.
#include <QAbstractButton>
#include <QAccessible>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include "BoardLayouts.h"
#include "Pixels.h"
#include "Support.h"
#include "ZavoraUI/analysis/board/CardPieces.h"
#include "ZavoraUI/analysis/board/CardsBoard.h"
#include "ZavoraUI/analysis/board/DropZone.h"
#include "ZavoraUI/analysis/cards/CardKinds.h"
#include "ZavoraUI/analysis/channels/ChannelList.h"
#include "ZavoraUI/analysis/charts/ChartPane.h"
#include "ZavoraUI/analysis/charts/ChartsCard.h"
#include "ZavoraUI/analysis/charts/XAxis.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"
#include "ZavoraUI/analysis/screen/AnalysisView.h"
#include "ZavoraUI/analysis/sidebar/AnalysisSidebar.h"
#include "ZavoraUI/analysis/splits/SplitsCard.h"
#include "ZavoraUI/channelgroups/GroupedChannels.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"

using namespace zavora;
using namespace zavora::test;

namespace {

struct Screen {
    Library lib;
    std::unique_ptr<AnalysisView> view;

    Screen() {
        lib.open();
        view = std::make_unique<AnalysisView>(*lib.store, *lib.state, *lib.settings);
        view->resize(1100, 760);
        view->show();
        spin();
    }
    ~Screen() {
        CardGrip::runDrag = [](QDrag& d) { return d.exec(Qt::MoveAction); };
    }

    AnalysisLayout& layout() { return lib.state->layout(); }
    CardsBoard* board() { return view->board(); }
    AnalysisCard card(AnalysisCard::Kind kind) { return *cardOf(layout(), kind); }
    CardGrip* grip(const QUuid& id) { return board()->tile(id)->view()->findChild<CardGrip*>(); }
    // The card's rectangle on a 1000 × 600 board, from the stored tree.
    QRectF rect(const QUuid& id) {
        const BoardPlacement p(layout().view().root, 1000, 600);
        for (const auto& [c, r] : p.cards)
            if (c.id == id) return QRectF(r.x, r.y, r.width, r.height);
        return {};
    }

    // Presses the card's grip and moves it past the drag distance; `play` runs inside the drag.
    void dragGrip(const QUuid& id, std::function<Qt::DropAction(QDrag&)> play) {
        CardGrip::runDrag = std::move(play);
        CardGrip* g = grip(id);
        ASSERT_NE(g, nullptr);
        QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, QPoint(9, 9));
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), g->mapToGlobal(QPointF(40, 30)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(g, &move);
        spin();
    }
};

// Plays a drop on `zone` at `at` (zone coordinates) with the drag's data.
Qt::DropAction dropOn(DropZone* zone, QPointF at, const QMimeData* mime) {
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &move);
    QDropEvent drop(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &drop);
    return drop.isAccepted() ? Qt::MoveAction : Qt::IgnoreAction;
}

QPointF pointFor(LayoutSide side, QSizeF size) {
    switch (side) {
        case LayoutSide::above:
            return {size.width() / 2, size.height() * 0.1};
        case LayoutSide::below:
            return {size.width() / 2, size.height() * 0.9};
        case LayoutSide::left:
            return {size.width() * 0.1, size.height() / 2};
        case LayoutSide::right:
            return {size.width() * 0.9, size.height() / 2};
        case LayoutSide::center:
            break;
    }
    return {size.width() / 2, size.height() / 2};
}

}  // namespace

TEST(CardsBoard, ACardDroppedOnEachSideOfAnotherGoesThereAndInTheMiddleTheySwap) {
    struct Case {
        LayoutSide side;
        std::function<bool(QRectF chart, QRectF map)> holds;
    } cases[] = {
        {LayoutSide::above, [](QRectF c, QRectF m) { return c.bottom() <= m.top(); }},
        {LayoutSide::below, [](QRectF c, QRectF m) { return c.top() >= m.bottom(); }},
        {LayoutSide::left, [](QRectF c, QRectF m) { return c.right() <= m.left(); }},
        {LayoutSide::right, [](QRectF c, QRectF m) { return c.left() >= m.right(); }},
        {LayoutSide::center, [](QRectF c, QRectF m) { return c.left() >= m.right(); }},
    };
    for (const Case& c : cases) {
        Screen s;
        const QUuid chart = s.card(AnalysisCard::Kind::chart).id;
        const QUuid map = s.card(AnalysisCard::Kind::map).id;
        ASSERT_LT(s.rect(chart).right(), s.rect(map).left());  // the standard view: chart | map
        bool zonesShown = false;
        std::optional<LayoutSide> lit;
        s.dragGrip(chart, [&](QDrag& drag) {
            EXPECT_EQ(s.layout().dragging(), chart);
            EXPECT_EQ(drag.mimeData()->text(),
                      QStringLiteral("card:") + chart.toString(QUuid::WithoutBraces).toUpper());
            const QList<DropZone*> zones = s.board()->zones();
            // A zone over the map only (never over the dragged card) and the four edge strips.
            EXPECT_EQ(zones.size(), 5);
            DropZone* target = nullptr;
            for (DropZone* z : zones) {
                EXPECT_NE(z->target(), std::optional<QUuid>(chart));
                if (z->target() == map) target = z;
            }
            zonesShown = target != nullptr;
            if (!target) return Qt::IgnoreAction;
            const QPointF at = pointFor(c.side, QSizeF(target->size()));
            QDragMoveEvent move(at.toPoint(), Qt::MoveAction, drag.mimeData(), Qt::LeftButton,
                                Qt::NoModifier);
            QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, drag.mimeData(), Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            QCoreApplication::sendEvent(target, &move);
            lit = target->side();
            QDropEvent drop(at, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &drop);
            return Qt::MoveAction;
        });
        EXPECT_TRUE(zonesShown);
        EXPECT_EQ(lit, c.side);
        EXPECT_FALSE(s.layout().dragging());
        EXPECT_TRUE(c.holds(s.rect(chart), s.rect(map))) << int(c.side);
        EXPECT_TRUE(s.board()->zones().isEmpty());
        // The move is stored.
        const auto stored = AnalysisLayout::decode(s.lib.settings->text("analiseViews").toUtf8());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->first.at(stored->second).root, s.layout().view().root);
    }
}

TEST(CardsBoard, ACardDroppedOnAnEdgeStripSpansThatWholeEdge) {
    struct Case {
        LayoutSide edge;
        std::function<bool(QRectF moved, QRectF other)> holds;
        bool acrossWidth;
    } cases[] = {
        {LayoutSide::above, [](QRectF m, QRectF o) { return m.bottom() <= o.top(); }, true},
        {LayoutSide::below, [](QRectF m, QRectF o) { return m.top() >= o.bottom(); }, true},
        {LayoutSide::left, [](QRectF m, QRectF o) { return m.right() <= o.left(); }, false},
        {LayoutSide::right, [](QRectF m, QRectF o) { return m.left() >= o.right(); }, false},
    };
    for (const Case& c : cases) {
        Screen s;
        s.layout().addCard(AnalysisCard::Kind::splits, std::nullopt);  // below chart | map
        spin();
        const QUuid chart = s.card(AnalysisCard::Kind::chart).id;
        const QUuid map = s.card(AnalysisCard::Kind::map).id;
        const QUuid splits = s.card(AnalysisCard::Kind::splits).id;
        s.dragGrip(map, [&](QDrag& drag) {
            for (DropZone* z : s.board()->zones()) {
                if (z->edge() != c.edge) continue;
                // The strip lies in the margin, outside the board.
                EXPECT_FALSE(s.board()->boardRect().intersects(z->geometry()));
                return dropOn(z, QPointF(z->width() / 2.0, z->height() / 2.0), drag.mimeData());
            }
            ADD_FAILURE() << "no strip";
            return Qt::IgnoreAction;
        });
        const QRectF moved = s.rect(map);
        EXPECT_TRUE(c.holds(moved, s.rect(chart))) << int(c.edge);
        EXPECT_TRUE(c.holds(moved, s.rect(splits))) << int(c.edge);
        if (c.acrossWidth)
            EXPECT_DOUBLE_EQ(moved.width(), 1000);
        else
            EXPECT_DOUBLE_EQ(moved.height(), 600);
        EXPECT_FALSE(s.layout().dragging());
    }
}

TEST(CardsBoard, ADragThatNoZoneTakesChangesNothingAndClearsTheMark) {
    Screen s;
    const auto before = s.layout().view().root;
    const QUuid chart = s.card(AnalysisCard::Kind::chart).id;
    s.dragGrip(chart, [](QDrag&) { return Qt::IgnoreAction; });
    EXPECT_FALSE(s.layout().dragging());
    EXPECT_EQ(s.layout().view().root, before);
    EXPECT_TRUE(s.board()->zones().isEmpty());
}

// By keyboard the grip takes its card up with Space or Return (no drag, which only the mouse
// could end), an arrow then puts it beyond its neighbour that way, or along that edge of the board
// when no card lies there, and Space or Return puts it down; the keyboard stays on the grip, whose
// accessible name says whether the card is held.
TEST(CardsBoard, AGripTakesItsCardUpMovesItWithTheArrowsAndPutsItDown) {
    struct Case {
        AnalysisCard::Kind moved;
        Qt::Key take, key, put;
        std::function<bool(QRectF chart, QRectF map)> holds;
    } cases[] = {
        {AnalysisCard::Kind::chart, Qt::Key_Space, Qt::Key_Right, Qt::Key_Space,
         [](QRectF c, QRectF m) { return c.left() >= m.right(); }},
        {AnalysisCard::Kind::map, Qt::Key_Return, Qt::Key_Left, Qt::Key_Return,
         [](QRectF c, QRectF m) { return m.right() <= c.left(); }},
        {AnalysisCard::Kind::chart, Qt::Key_Space, Qt::Key_Up, Qt::Key_Return,
         [](QRectF c, QRectF m) { return c.bottom() <= m.top(); }},
        {AnalysisCard::Kind::map, Qt::Key_Enter, Qt::Key_Down, Qt::Key_Space,
         [](QRectF c, QRectF m) { return m.top() >= c.bottom(); }},
    };
    for (const Case& c : cases) {
        Screen s;
        const QUuid chart = s.card(AnalysisCard::Kind::chart).id;
        const QUuid map = s.card(AnalysisCard::Kind::map).id;
        ASSERT_LT(s.rect(chart).right(), s.rect(map).left());  // the standard view: chart | map
        CardGrip* g = s.grip(c.moved == AnalysisCard::Kind::chart ? chart : map);
        ASSERT_NE(g, nullptr);
        const QString title = c.moved == AnalysisCard::Kind::chart
                                  ? QStringLiteral("Gráfico")
                                  : QStringLiteral("Mapa da pista");
        g->setFocus();
        bool dragged = false;
        CardGrip::runDrag = [&](QDrag&) {
            dragged = true;
            return Qt::IgnoreAction;
        };
        const auto before = s.layout().view().root;
        const auto accent = [&] {
            return velmora_test::pixelsNear(g->grab().toImage(), Palette::orange());
        };
        const int ringOnly = accent();
        QTest::keyClick(g, c.take);
        spin();
        EXPECT_TRUE(g->held()) << int(c.key);
        // Seen held too: filled with the accent inside its ring.
        EXPECT_GT(accent(), ringOnly + 60) << int(c.key);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(g)->text(QAccessible::Name),
                  QStringLiteral("Cartão ") + title + QStringLiteral(" levantado"));
        EXPECT_EQ(s.layout().view().root, before);  // taken up, not moved yet
        QTest::keyClick(g, c.key);
        spin();
        EXPECT_TRUE(c.holds(s.rect(chart), s.rect(map))) << int(c.key);
        EXPECT_EQ(QApplication::focusWidget(), g) << int(c.key);
        EXPECT_TRUE(g->held()) << int(c.key);
        const auto moved = s.layout().view().root;
        QTest::keyClick(g, c.put);
        spin();
        EXPECT_FALSE(g->held()) << int(c.key);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(g)->text(QAccessible::Name),
                  QStringLiteral("Mover o cartão ") + title);
        EXPECT_EQ(s.layout().view().root, moved);
        EXPECT_EQ(QApplication::focusWidget(), g);
        EXPECT_FALSE(dragged);
        EXPECT_FALSE(s.layout().dragging());
    }
}

// A card not taken up does not move under the arrows; Escape puts a held card back where it was
// taken up, however far it went, and is used by the grip alone; leaving the grip puts the card
// down where it is.
TEST(CardsBoard, EscapePutsAHeldCardBackAndLeavingTheGripPutsItDown) {
    Screen s;
    const QUuid chart = s.card(AnalysisCard::Kind::chart).id;
    const QUuid map = s.card(AnalysisCard::Kind::map).id;
    const auto before = s.layout().view().root;
    CardGrip* g = s.grip(chart);
    ASSERT_NE(g, nullptr);
    g->setFocus();
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Left}) {
        QTest::keyClick(g, key);
        spin();
    }
    EXPECT_EQ(s.layout().view().root, before);

    QTest::keyClick(g, Qt::Key_Space);
    QTest::keyClick(g, Qt::Key_Right);
    QTest::keyClick(g, Qt::Key_Up);
    spin();
    ASSERT_NE(s.layout().view().root, before);
    QKeyEvent escape(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    escape.ignore();
    QCoreApplication::sendEvent(g, &escape);
    EXPECT_TRUE(escape.isAccepted());  // before the window's own Escape
    QTest::keyClick(g, Qt::Key_Escape);
    spin();
    EXPECT_EQ(s.layout().view().root, before);
    EXPECT_FALSE(g->held());
    EXPECT_EQ(QApplication::focusWidget(), g);
    QKeyEvent free(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    free.ignore();
    QCoreApplication::sendEvent(g, &free);
    EXPECT_FALSE(free.isAccepted());  // nothing held: Escape is the window's

    QTest::keyClick(g, Qt::Key_Space);
    QTest::keyClick(g, Qt::Key_Right);
    spin();
    EXPECT_GE(s.rect(chart).left(), s.rect(map).right());
    s.grip(map)->setFocus(Qt::TabFocusReason);
    spin();
    EXPECT_FALSE(g->held());
    QTest::keyClick(g, Qt::Key_Escape);
    spin();
    EXPECT_GE(s.rect(chart).left(), s.rect(map).right());
}

TEST(CardsBoard, AZoneRefusesADropThatNoGripStarted) {
    Screen s;
    const QUuid chart = s.card(AnalysisCard::Kind::chart).id;
    const QUuid map = s.card(AnalysisCard::Kind::map).id;
    const auto before = s.layout().view().root;
    DropZone zone(s.layout(), map);
    zone.resize(200, 100);
    QMimeData mime;
    mime.setText(QStringLiteral("card:") + chart.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(dropOn(&zone, {10, 50}, &mime), Qt::IgnoreAction);
    EXPECT_EQ(s.layout().view().root, before);
}

TEST(CardsBoard, AViewOfOneCardOffersNoZoneAndNoStripWhileItIsDragged) {
    Screen s;
    s.layout().close(s.card(AnalysisCard::Kind::map).id);
    spin();
    const QUuid chart = s.card(AnalysisCard::Kind::chart).id;
    int zones = -1;
    s.dragGrip(chart, [&](QDrag&) {
        zones = int(s.board()->zones().size());
        return Qt::IgnoreAction;
    });
    EXPECT_EQ(zones, 0);
}

TEST(CardsBoard, ADividerDragEndsWhereThePointerEndsAndIsWrittenOnceAtRelease) {
    Screen s;
    const QList<BoardDivider*> dividers = s.board()->dividers();
    ASSERT_EQ(dividers.size(), 1);
    BoardDivider* d = dividers.front();
    const std::vector<double> start = d->divider().lengths;
    QSignalSpy writes(s.lib.settings.get(), &Settings::changed);
    const QPoint at = d->rect().center();
    // The pointer's screen position; the divider itself moves with the cards under it.
    const QPointF origin = d->mapToGlobal(QPointF(at));
    QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, at);
    for (int dx : {20, 60, 140, 20}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(dx, 3)), origin + QPointF(dx, 3),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(d, &move);
    }
    EXPECT_EQ(writes.count(), 0);
    QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, at + QPoint(20, 3));
    spin();
    ASSERT_EQ(writes.count(), 1);
    EXPECT_EQ(writes.at(0).at(0).toString(), QStringLiteral("analiseViews"));
    const auto& root = s.layout().view().root;
    ASSERT_TRUE(root);
    EXPECT_NEAR(root->children[0].weight, start[0] + 20, 1e-6);
    EXPECT_NEAR(root->children[1].weight, start[1] - 20, 1e-6);
    // The divider stayed the same widget and moved with the cards.
    ASSERT_EQ(s.board()->dividers().size(), 1);
    EXPECT_EQ(s.board()->dividers().front(), d);
}

TEST(CardsBoard, ADividerDragKeepsTheChartsPlotsAndDrawsThemExactlyAtRelease) {
    Screen s;
    const QList<ChartPane*> panes = s.view->findChildren<ChartPane*>();
    ASSERT_FALSE(panes.isEmpty());
    ChartPane* pane = panes.front();
    const qreal ratio = pane->devicePixelRatioF();
    s.lib.state->setCursor(std::nullopt);  // nothing drawn over the plot's middle
    spin();
    const qint64 before = pane->still().cacheKey();
    const QSize startSize = pane->size();
    XAxis* axis = s.view->findChildren<XAxis*>().front();
    const int axisWidth = axis->width();
    const QImage axisBefore = axis->grab().toImage();
    BoardDivider* d = s.board()->dividers().front();
    const QPoint at = d->rect().center();
    const QPointF origin = d->mapToGlobal(QPointF(at));
    QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, at);
    for (int dx : {-10, -30, -60}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(dx, 0)), origin + QPointF(dx, 0),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(d, &move);
        spin();
    }
    // During the drag the chart is narrower and shows its plot as drawn, not drawn again: the
    // window shows the kept picture's pixels, cut at the new width.
    EXPECT_TRUE(CardTile::liveResize(pane));
    EXPECT_EQ(pane->width(), startSize.width() - 60);
    EXPECT_EQ(pane->still().cacheKey(), before);
    {
        const QImage during = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage kept = pane->still().convertToFormat(QImage::Format_RGB32);
        // A column of the plot well left of the cursor and the legend, at mid height.
        const int x = int(ChartMath::margin + 20), y = pane->height() / 2;
        EXPECT_EQ(during.pixel(int(x * ratio), int(y * ratio)),
                  kept.pixel(int(x * ratio), int(y * ratio)));
        // The axis under it keeps its labels where the plot has them, cut at the new width.
        ASSERT_EQ(axis->width(), axisWidth - 60);
        const QImage axisDuring = axis->grab().toImage();
        EXPECT_TRUE(axisDuring == axisBefore.copy(QRect(QPoint(0, 0), axisDuring.size())));
    }
    QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, at);
    spin();
    // At release it is drawn again at its size, and the window shows what a whole repaint draws.
    EXPECT_FALSE(CardTile::liveResize(pane));
    EXPECT_NE(pane->still().cacheKey(), before);
    EXPECT_EQ(pane->still().size(), pane->size() * ratio);
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(s.view->winId())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage whole = s.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // (At pixel ratio 2 the offscreen platform's window grab holds logical pixels only.)
    if (shown.size() == whole.size()) {
        QImage a = shown, b = whole;
        a.setDevicePixelRatio(1);
        b.setDevicePixelRatio(1);
        EXPECT_TRUE(a == b);
    }
}

// Counts the paints and layout requests the widgets it watches receive.
struct Watch : QObject {
    int paints = 0;
    int layouts = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        if (e->type() == QEvent::LayoutRequest) ++layouts;
        return false;
    }
};

TEST(CardsBoard, ADividerDragLeavesTheSidebarAlone) {
    Screen s;
    // Laps shown, so the sidebar's channel rows read values out.
    for (const XRKLap& l : s.lib.laps(0))
        if (l.kind == XRKLap::Kind::timed && s.lib.state->selected().size() < 2)
            s.lib.state->toggle({0, l.number});
    AnalysisSidebar sidebar(*s.lib.store, *s.lib.state, *s.lib.settings);
    sidebar.resize(290, 760);
    sidebar.show();
    spin();
    auto* list = sidebar.findChild<ChannelList*>();
    ASSERT_TRUE(list);
    const QStringList keys = list->grouped()->shownKeys();
    ASSERT_FALSE(keys.isEmpty());
    Watch watch;
    QList<QWidget*> widgets = sidebar.findChildren<QWidget*>();
    for (QWidget* w : std::as_const(widgets)) w->installEventFilter(&watch);

    BoardDivider* d = s.board()->dividers().front();
    const QPoint at = d->rect().center();
    const QPointF origin = d->mapToGlobal(QPointF(at));
    QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, at);
    for (int dx : {-10, -30, -60, 15}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(dx, 0)), origin + QPointF(dx, 0),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(d, &move);
        spin();
    }
    EXPECT_EQ(watch.paints, 0);
    EXPECT_EQ(watch.layouts, 0);
    QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, at + QPoint(15, 0));
    spin();
    EXPECT_EQ(watch.paints, 0);
    EXPECT_EQ(list->grouped()->shownKeys(), keys);
    EXPECT_EQ(sidebar.findChildren<QWidget*>(), widgets);
}

TEST(CardsBoard, ADividerDragRepaintsOnlyTheCardsBesideIt) {
    Screen s;
    // A third card: the board then has a divider that only two of the three cards touch.
    s.layout().addCard(AnalysisCard::Kind::splits, std::nullopt);
    spin();
    BoardDivider* d = nullptr;
    QList<CardTile*> beside, away;
    for (BoardDivider* candidate : s.board()->dividers()) {
        beside.clear();
        away.clear();
        const QRect gap = candidate->geometry().adjusted(-1, -1, 1, 1);
        for (CardTile* t : s.board()->tiles())
            (t->geometry().intersects(gap) ? beside : away).append(t);
        if (!away.isEmpty()) {
            d = candidate;
            break;
        }
    }
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(beside.size(), 2);
    ASSERT_EQ(away.size(), 1);
    const QRect awayRect = away.front()->geometry();
    Watch besideWatch, awayWatch;
    for (CardTile* t : beside) {
        t->installEventFilter(&besideWatch);
        for (QWidget* w : t->findChildren<QWidget*>()) w->installEventFilter(&besideWatch);
    }
    away.front()->installEventFilter(&awayWatch);
    for (QWidget* w : away.front()->findChildren<QWidget*>()) w->installEventFilter(&awayWatch);

    const QPoint at = d->rect().center();
    const QPointF origin = d->mapToGlobal(QPointF(at));
    const QPoint along = d->divider().vertical ? QPoint(0, 1) : QPoint(1, 0);
    QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, at);
    for (int step : {-6, -12, -20, -8}) {
        const QPointF to = origin + QPointF(along * step);
        QMouseEvent move(QEvent::MouseMove, d->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(d, &move);
        spin();
    }
    // The cards beside the divider changed size and were drawn again; the other card was not
    // touched: not moved, not laid out, not painted.
    EXPECT_GT(besideWatch.paints, 0);
    EXPECT_EQ(awayWatch.paints, 0);
    EXPECT_EQ(awayWatch.layouts, 0);
    EXPECT_EQ(away.front()->geometry(), awayRect);
    QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, at);
    spin();
    EXPECT_EQ(awayWatch.paints, 0);
}

TEST(CardsBoard, ADividerCannotSqueezeACardBelowItsLeastWidth) {
    Screen s;
    BoardDivider* d = s.board()->dividers().front();
    const std::vector<double> start = d->divider().lengths;
    const QPoint at = d->rect().center();
    QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(5000, 0)),
                     d->mapToGlobal(QPointF(at + QPoint(5000, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(d, &move);
    QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, at);
    const auto& root = s.layout().view().root;
    // The map's least width is what its card needs, at least the layout's own.
    const double least = leastCardSize(s.card(AnalysisCard::Kind::map), false);
    EXPECT_GE(least, LayoutNode::cardWidth);
    EXPECT_NEAR(root->children[1].weight, least, 1e-6);
    EXPECT_NEAR(root->children[0].weight, start[0] + start[1] - least, 1e-6);
}

TEST(CardsBoard, DoubleClickingADividerSharesTheGroupEqually) {
    Screen s;
    BoardDivider* d = s.board()->dividers().front();
    QTest::mouseDClick(d, Qt::LeftButton, Qt::NoModifier, d->rect().center());
    spin();
    const auto& root = s.layout().view().root;
    EXPECT_DOUBLE_EQ(root->children[0].weight, 1);
    EXPECT_DOUBLE_EQ(root->children[1].weight, 1);
    const auto tiles = s.board()->tiles();
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_NEAR(tiles[0]->width(), tiles[1]->width(), 1.5);
}

TEST(CardsBoard, MinimisingShowsTheStripUprightInARowAndShowingBringsTheSameViewBack) {
    Screen s;
    const QUuid map = s.card(AnalysisCard::Kind::map).id;
    CardTile* tile = s.board()->tile(map);
    QWidget* full = tile->view();
    auto* controls = full->findChild<CardControls*>();
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->minimizeButton()->symbol(), QStringLiteral("minus"));
    EXPECT_EQ(controls->minimizeButton()->toolTip(), CardControls::minimizeHelp);
    click(controls->minimizeButton());
    spin();
    EXPECT_TRUE(s.card(AnalysisCard::Kind::map).minimized);
    auto* strip = qobject_cast<MinimizedCard*>(s.board()->tile(map)->view());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->width(), 34);
    EXPECT_TRUE(strip->upright());
    EXPECT_FALSE(full->isVisible());
    // The strip's chevron shows the card again: the same view as before.
    auto* show = strip->findChildren<IconButton*>().front();
    EXPECT_EQ(show->toolTip(), CardControls::showHelp);
    click(show);
    spin();
    EXPECT_FALSE(s.card(AnalysisCard::Kind::map).minimized);
    EXPECT_EQ(s.board()->tile(map)->view(), full);
    EXPECT_TRUE(full->isVisible());
}

TEST(CardsBoard, AMinimisedCardInAColumnLiesWithItsControls) {
    Screen s;
    s.layout().addCard(AnalysisCard::Kind::splits, std::nullopt);
    const QUuid splits = s.card(AnalysisCard::Kind::splits).id;
    s.layout().toggleMinimized(splits);
    spin();
    auto* strip = qobject_cast<MinimizedCard*>(s.board()->tile(splits)->view());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->height(), 34);
    EXPECT_FALSE(strip->upright());
    auto* controls = strip->findChild<CardControls*>();
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->isVisible());
    EXPECT_EQ(controls->minimizeButton()->symbol(), QStringLiteral("chevron.down"));
    EXPECT_EQ(controls->minimizeButton()->toolTip(), CardControls::showHelp);
}

TEST(CardsBoard, ClosingEveryCardLeavesTheHintAndNoDivider) {
    Screen s;
    for (AnalysisCard::Kind kind : {AnalysisCard::Kind::map, AnalysisCard::Kind::chart}) {
        auto* controls = s.board()->tile(s.card(kind).id)->view()->findChild<CardControls*>();
        ASSERT_NE(controls, nullptr);
        click(controls->closeButton());
        spin();
    }
    EXPECT_FALSE(s.layout().view().root);
    EXPECT_TRUE(s.board()->tiles().isEmpty());
    EXPECT_TRUE(s.board()->dividers().isEmpty());
    EXPECT_TRUE(s.board()->showsEmptyText());
}

TEST(CardsBoard, ATallViewScrollsAndAShortOneDoesNot) {
    Screen s;
    EXPECT_FALSE(s.board()->scrolls());
    for (int i = 0; i < 6; ++i) s.layout().addCard(AnalysisCard::Kind::splits, std::nullopt);
    spin();
    EXPECT_TRUE(s.board()->scrolls());
    EXPECT_GT(s.board()->scrollArea()->widget()->height(),
              s.board()->scrollArea()->viewport()->height());
}

// On a board that scrolls, a card added from the menu lands past the edge: the board brings it
// into view.
TEST(CardsBoard, ACardAddedWhereTheBoardScrollsIsBroughtIntoView) {
    Screen s;
    // A 1000 × 640 window with the sidebar at its widest (420).
    s.view->resize(1000 - 56 - 420 - 1, 640 - 25);
    spin();
    for (int i = 0; i < 8 && !s.board()->scrolls() && !s.board()->scrollsSideways(); ++i) {
        s.layout().addCard(AnalysisCard::Kind::map, std::nullopt);
        spin();
    }
    ASSERT_EQ(s.view->width(), 1000 - 56 - 420 - 1);
    ASSERT_TRUE(s.board()->scrolls() || s.board()->scrollsSideways());
    QScrollArea* area = s.board()->scrollArea();
    area->horizontalScrollBar()->setValue(0);
    area->verticalScrollBar()->setValue(0);
    s.layout().addCard(AnalysisCard::Kind::video, std::nullopt);
    spin();
    const CardTile* video = s.board()->tile(s.card(AnalysisCard::Kind::video).id);
    ASSERT_NE(video, nullptr);
    const QRect shown(video->mapTo(area->viewport(), QPoint(0, 0)), video->size());
    EXPECT_TRUE(area->viewport()->rect().intersects(shown));
    // Its header, at its top left, is in view.
    EXPECT_TRUE(area->viewport()->rect().contains(shown.topLeft()));

    // A card that spans the board's whole width (the splits go below everything) keeps the
    // board's sideways scroll where it was.
    area->horizontalScrollBar()->setValue(0);
    s.layout().addCard(AnalysisCard::Kind::splits, std::nullopt);
    spin();
    ASSERT_TRUE(s.board()->scrollsSideways());
    EXPECT_EQ(area->horizontalScrollBar()->value(), 0);
}

// On the analysis screen of a 1000 × 640 window with the sidebar at its widest (420), cards added
// beside the chart and the map make the board scroll sideways: each new card is brought into view
// without cutting the card at the left of the view (the chart's own left side, with its axis,
// stays whole or wholly out of view).
TEST(CardsBoard, ACardAddedSidewaysIsShownWithoutCuttingACardOnTheLeft) {
    Screen s;
    s.view->resize(1000 - 56 - 420 - 1, 640 - 25);
    spin();
    QScrollArea* area = s.board()->scrollArea();
    bool sideways = false;
    for (int i = 0; i < 4; ++i) {
        area->horizontalScrollBar()->setValue(0);
        const QList<CardTile*> before = s.board()->tiles();
        s.layout().addCard(i % 2 ? AnalysisCard::Kind::video : AnalysisCard::Kind::map,
                           std::nullopt);
        spin();
        if (!s.board()->scrollsSideways()) continue;
        sideways = true;
        const int left = area->horizontalScrollBar()->value();
        const int width = area->viewport()->width();
        for (const CardTile* tile : s.board()->tiles()) {
            const QRect r = tile->geometry();
            EXPECT_FALSE(r.left() < left && r.right() >= left)
                << i << ": a card from " << r.left() << " to " << r.right()
                << " is cut by the view starting at " << left;
            if (!before.contains(tile))
                EXPECT_TRUE(r.left() >= left && r.left() < left + width) << i;
        }
    }
    EXPECT_TRUE(sideways);
}

// A view arranged on a large window (the charts wide at the left; the map, the splits and the
// onboard video stacked at the right) and restored on the smallest one: every card keeps the
// least size its kind works at (a whole chart under the ruler, the splits' lap and time columns,
// the onboard card's button), the board scrolling where they do not all fit.
TEST(CardsBoard, AViewArrangedOnALargeWindowKeepsEveryCardWorkingOnTheSmallestOne) {
    Screen s;
    // The arrangement the picture "analise.quatro-cartoes" shows.
    dbfixture::arrangeFourCards(s.layout());
    // The analysis screen of a 1440 × 900 window: beside the rail (56) and the sidebar (290).
    s.view->resize(1440 - 56 - 290 - 1, 900 - 25);
    spin();
    EXPECT_FALSE(s.board()->scrolls());
    EXPECT_FALSE(s.board()->scrollsSideways());

    for (const QSize size : {QSize(1000 - 56 - 290 - 1, 640 - 25), QSize(520, 420)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        s.view->resize(size);
        spin();
        QWidget* canvas = s.board()->scrollArea()->widget();
        ASSERT_EQ(s.board()->tiles().size(), 4);
        for (CardTile* tile : s.board()->tiles()) {
            const AnalysisCard& c = tile->card();
            const std::string kind = kindRaw(c.kind).toStdString();
            EXPECT_GE(tile->width() + 1, leastCardSize(c, false)) << kind;
            EXPECT_GE(tile->height() + 1, leastCardSize(c, true)) << kind;
            // On the board's content, which the board scrolls to.
            EXPECT_TRUE(canvas->rect().contains(tile->geometry())) << kind;
        }
        const QSize viewport = s.board()->scrollArea()->viewport()->size();
        EXPECT_EQ(s.board()->scrolls(), canvas->height() > viewport.height() + 1);
        EXPECT_EQ(s.board()->scrollsSideways(), canvas->width() > viewport.width() + 1);
        // The charts card shows its first chart whole.
        auto* charts =
            s.board()->tile(s.card(AnalysisCard::Kind::chart).id)->findChild<ChartsCard*>();
        ASSERT_TRUE(charts);
        ASSERT_FALSE(charts->panes().isEmpty());
        EXPECT_GE(charts->panes().front()->visibleRegion().boundingRect().height(),
                  int(ChartMath::minPaneHeight));
        // The splits card keeps its mode switch.
        auto* splits =
            s.board()->tile(s.card(AnalysisCard::Kind::splits).id)->findChild<SplitsCard*>();
        ASSERT_TRUE(splits);
        EXPECT_TRUE(splits->modeButton(false)->isVisible());
        EXPECT_TRUE(splits->modeButton(true)->isVisible());
    }
}

// The onboard video added beside the charts and the map on the smallest window (the three cards
// in one row): the board fits them across without scrolling sideways, and every button of every
// card shows whole, none cut by its card or by the board's edge.
TEST(CardsBoard, ThreeCardsInARowFitTheSmallestWindowWithEveryButtonWhole) {
    Screen s;
    const std::vector<XRKLap> laps = s.lib.state->sessions().at(0).data.laps();
    ASSERT_GE(laps.size(), 3u);
    s.lib.state->setSelected(
        {LapKey{0, laps[0].number}, LapKey{0, laps[1].number}, LapKey{0, laps[2].number}});
    s.layout().addCard(AnalysisCard::Kind::video, std::nullopt);
    // The analysis screen of a 1000 × 640 window: beside the rail (56) and the sidebar (290).
    s.view->resize(1000 - 56 - 290 - 1, 640 - 25);
    spin();
    const auto tiles = s.board()->tiles();
    ASSERT_EQ(s.view->width(), 1000 - 56 - 290 - 1);
    ASSERT_EQ(tiles.size(), 3);
    const auto root = s.layout().view().root;
    ASSERT_TRUE(root && !root->vertical && root->children.size() == 3u);
    EXPECT_FALSE(s.board()->scrollsSideways());
    QWidget* viewport = s.board()->scrollArea()->viewport();
    for (CardTile* tile : tiles) {
        const std::string kind = kindRaw(tile->card().kind).toStdString();
        EXPECT_GE(tile->width() + 1, leastCardSize(tile->card(), false)) << kind;
        const QRect seen(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
        EXPECT_TRUE(viewport->rect().contains(seen)) << kind;
        int buttons = 0;
        for (QAbstractButton* b : tile->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(tile)) continue;
            ++buttons;
            EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect())
                << kind << " " << b->metaObject()->className() << " " << b->text().toStdString()
                << b->toolTip().toStdString();
        }
        EXPECT_GT(buttons, 0) << kind;
    }
    // The map keeps its rotate buttons and menu in its header.
    auto* map = s.board()->tile(s.card(AnalysisCard::Kind::map).id)->findChild<TrackMapCard*>();
    ASSERT_TRUE(map);
    for (QToolButton* b : {map->rotateButton(false), map->rotateButton(true), map->mapMenuButton()})
        EXPECT_TRUE(b->isVisible()) << b->toolTip().toStdString();
    // The narrow charts' legends list the three laps.
    auto* charts = s.board()->tile(s.card(AnalysisCard::Kind::chart).id)->findChild<ChartsCard*>();
    ASSERT_TRUE(charts && !charts->panes().isEmpty());
    for (ChartPane* pane : charts->panes()) {
        EXPECT_EQ(pane->legendRows(), 3u) << pane->id().toStdString();
        EXPECT_EQ(pane->legendLeftOut(), 0u) << pane->id().toStdString();
    }
}

TEST(CardLook, ACardDrawnInPiecesLooksLikeTheWholeAntialiasedDrawing) {
    for (const bool dark : {false, true}) {
        for (const double ratio : {1.0, 2.0}) {
            const Palette pal{dark};
            const QSize size(300, 200);
            const QRect card(10, 10, 280, 180);
            QImage whole(size * ratio, QImage::Format_ARGB32_Premultiplied);
            whole.setDevicePixelRatio(ratio);
            whole.fill(pal.detail());
            QImage pieces = whole;
            {
                QPainter p(&whole);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(pal.rule(), 1));
                p.setBrush(pal.card());
                p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5),
                                  CardLook::groupRadius, CardLook::groupRadius);
            }
            QImage onBackdrop = pieces;
            {
                QPainter p(&pieces);
                CardLook::paintGroup(p, QRectF(card), pal);
            }
            {
                QPainter p(&onBackdrop);
                CardLook::paintBoardCard(p, QRectF(card), pal, QRegion());
            }
            int worst = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x) {
                    const QColor a = whole.pixelColor(x, y);
                    for (const QImage* drawn : {&pieces, &onBackdrop}) {
                        const QColor b = drawn->pixelColor(x, y);
                        worst = std::max({worst, std::abs(a.red() - b.red()),
                                          std::abs(a.green() - b.green()),
                                          std::abs(a.blue() - b.blue())});
                    }
                }
            // Equal but for rounding, and at ratio 2 the outline's two device rows share the
            // half-covered fill (under the rule, less than the card and backdrop differ).
            EXPECT_LE(worst, ratio == 1 ? 2 : 8) << "dark " << dark << " ratio " << ratio;
        }
    }
}

TEST(CardLook, AnExposedRegionIsAllThatIsFilled) {
    const Palette pal{false};
    QImage image(QSize(300, 200), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        CardLook::paintGroup(p, QRectF(0, 0, 300, 200), pal, QRegion(0, 0, 300, 40));
    }
    EXPECT_EQ(image.pixelColor(150, 20), pal.card());
    EXPECT_EQ(image.pixelColor(150, 120), QColor(Qt::black));
}

TEST(CardsBoard, ATileDrawsNothingUnderItsCardSoTheCardIsDrawnOnce) {
    Screen s;
    CardTile* tile = s.board()->tile(s.card(AnalysisCard::Kind::map).id);
    ASSERT_NE(tile, nullptr);
    QWidget* view = tile->view();
    ASSERT_NE(view, nullptr);
    view->hide();
    QImage image(tile->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    tile->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Without its view the tile leaves every pixel as it was: no second card background or frame
    // under the one the card's view draws.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::magenta));
    EXPECT_EQ(image.pixelColor(tile->width() / 2, 0), QColor(Qt::magenta));
    EXPECT_EQ(image.pixelColor(tile->width() / 2, tile->height() / 2), QColor(Qt::magenta));
    view->show();
}
