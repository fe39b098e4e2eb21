// The charts card driven like a user: hover, zoom drag, reordering by drop, the channels it
// shows, and the header read-out.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>

#include "CardBench.h"
#include "ZavoraUI/analysis/charts/XAxis.h"
#include "ZavoraUI/kit/Fmt.h"

using namespace zavora;
using namespace zavora::test;

namespace {
const QStringList three{"gpsSpeed", "delta", "gpsHeading"};
}

TEST(ChartsCard, ShowsTheOfferedChannelsAndComparisonsOnlyWithTwoLaps) {
    CardBench b({"gpsSpeed", "delta", "nadaDisso"});
    ASSERT_GE(b.model->selected().size(), 2);
    EXPECT_EQ(b.card->ids(), (QStringList{"gpsSpeed", "delta"}));
    b.model->setSelected({b.key(0)});
    EXPECT_EQ(b.card->ids(), QStringList{"gpsSpeed"});
    EXPECT_EQ(b.card->panes().size(), 1);
    b.model->layout().toggleChannel("gpsSpeed");
    EXPECT_TRUE(b.card->ids().isEmpty());
    EXPECT_TRUE(b.card->showsHint());
}

// The card as the board gives it at the smallest window (a 1000 × 640 window leaves it about
// 330 × 470 for four charts of three laps): each legend leaves most of its chart free and still
// shows every lap with its label, as a large card does.
TEST(ChartsCard, OnASmallCardTheLegendsLeaveThePlotsFree) {
    CardBench b({"gpsSpeed", "delta", "gpsLatAcc", "gpsLonAcc"});
    b.model->setSelected({b.key(0), b.key(1), b.key(2)});
    ASSERT_EQ(b.model->selected().size(), 3);
    b.model->setCursor(50.0);
    for (const QSize size : {QSize(330, 470), QSize(1000, 700)}) {
        b.card->resize(size);
        QCoreApplication::processEvents();
        ASSERT_FALSE(b.card->panes().isEmpty());
        for (ChartPane* pane : b.card->panes()) {
            const QRectF box = pane->legendRect();
            const QRectF plot(ChartMath::margin, 0, pane->width() - ChartMath::margin,
                              pane->height());
            const QRectF covered = box & plot;
            EXPECT_LE(covered.width() * covered.height(), plot.width() * plot.height() / 3 + 1)
                << size.width() << " " << pane->id().toStdString();
            EXPECT_EQ(pane->legendRows(), std::size_t(b.model->selected().size()));
            EXPECT_EQ(pane->legendLeftOut(), 0u);
            EXPECT_TRUE(pane->legendNamed());
        }
    }
}

// Four laps, two of each session, at the cursor: on a card where every chart has room, each lap
// has its row with its own value at the cursor (the compared session's too); on a card whose
// charts are low, the legend lists what fits and says how many it leaves out.
TEST(ChartsCard, ALegendOfFourLapsOfTwoSessionsListsEveryLapOrCountsTheOthers) {
    CardBench b({"gpsSpeed", "delta", "gpsLatAcc", "gpsLonAcc"});
    b.model->compare(
        squareData(timedLaps(3), 0, 0, b.model->sessions()[0].data.origin),
        row(QStringLiteral("4242"), QStringLiteral("a_0002.xrz"), QStringLiteral("15:10:00")));
    ASSERT_EQ(b.model->sessions().size(), 2u);
    const LapKeys four{b.key(0), b.key(1), LapKey{1, b.laps.at(0).number},
                       LapKey{1, b.laps.at(1).number}};
    b.model->setSelected(four);
    ASSERT_EQ(b.model->selected().size(), 4);
    b.model->setCursor(300.0);
    struct Case {
        QSize size;
        bool whole;  // every lap has its row
    } cases[] = {{QSize(1000, 700), true}, {QSize(330, 470), false}, {QSize(600, 300), false}};
    for (const Case& c : cases) {
        b.card->resize(c.size);
        QCoreApplication::processEvents();
        ASSERT_FALSE(b.card->panes().isEmpty());
        for (ChartPane* pane : b.card->panes()) {
            const std::string where = std::to_string(c.size.width()) + "x" +
                                      std::to_string(c.size.height()) + " " +
                                      pane->id().toStdString();
            const std::vector<ChartMath::Series>& series = pane->series();
            ASSERT_EQ(series.size(), 4u) << where;
            const std::size_t rows = pane->legendRows();
            EXPECT_GE(rows, 1u) << where;
            EXPECT_EQ(rows + pane->legendLeftOut(), 4u) << where;
            if (c.whole) {
                EXPECT_EQ(rows, 4u) << where;
            }
            // The rows' values are their own laps' values at the cursor.
            const QStringList labels = pane->legendLabels();
            const QStringList values = pane->legendValues();
            ASSERT_EQ(std::size_t(values.size()), rows) << where;
            for (std::size_t i = 0; i < rows; ++i) {
                const ChartMath::Series& s = series[i];
                EXPECT_EQ(labels.at(qsizetype(i)), b.model->label(s.k)) << where;
                const auto v = ChartMath::valueAt(s.x, s.v, 300.0);
                ASSERT_TRUE(v.has_value()) << where << " lap " << s.k.text().toStdString();
                EXPECT_EQ(values.at(qsizetype(i)).toStdString(),
                          Fmt::channel(*v, pane->unit(), pane->id()).toStdString())
                    << where;
            }
        }
    }
}

// The legend stands where it hides the least of the traces: with the cursor on either half, no
// corner that leaves the cursor's line free covers fewer trace points than the one it takes,
// and it never covers the cursor's line itself.
TEST(ChartsCard, TheLegendStandsWhereItHidesTheLeastOfTheTraces) {
    CardBench b({"gpsSpeed", "delta", "gpsLatAcc", "gpsLonAcc"});
    b.model->setSelected({b.key(0), b.key(1), b.key(2)});
    b.card->resize(1000, 700);
    QCoreApplication::processEvents();
    const AxisRange full = b.model->fullRange(false);
    for (const double at : {full.lower + (full.upper - full.lower) * 0.1,
                            full.lower + (full.upper - full.lower) * 0.9}) {
        b.model->setCursor(at);
        ASSERT_FALSE(b.card->panes().isEmpty());
        for (ChartPane* pane : b.card->panes()) {
            const std::string where = std::to_string(int(at)) + " " + pane->id().toStdString();
            const ChartMath::Frame& frame = pane->frame();
            const QRectF band(ChartMath::cursorBand(frame.X(at), frame));
            const QRectF box = pane->legendRect();
            ASSERT_FALSE(box.isEmpty()) << where;
            EXPECT_FALSE(box.intersects(band)) << where;
            const std::size_t hidden = ChartMath::covered(pane->series(), frame, box);
            for (const ChartMath::Corner corner : ChartMath::corners) {
                const QRectF other = ChartMath::placed(box, corner, pane->width(), pane->height());
                if (other.intersects(band)) continue;
                EXPECT_LE(hidden, ChartMath::covered(pane->series(), frame, other))
                    << where << " corner " << int(corner);
            }
        }
    }
}

TEST(ChartsCard, HoverMovesTheCursorOfEveryChartAndTheRuler) {
    CardBench b({"gpsSpeed", "delta"});
    ChartPane* top = b.card->panes().at(0);
    ChartPane* bottom = b.card->panes().at(1);
    b.move(top, CardBench::at(top, 300));
    ASSERT_TRUE(b.model->cursor().has_value());
    EXPECT_NEAR(*b.model->cursor(), 300, 2);
    // Both charts and the ruler map the cursor to the same horizontal position.
    const double x = top->frame().X(*b.model->cursor());
    EXPECT_NEAR(bottom->frame().X(*b.model->cursor()), x, 1e-9);
    const AxisRange full = b.model->fullRange(false);
    const double c = *b.model->cursor();
    const QPoint onPane = top->mapToGlobal(QPoint(int(std::lround(x)), 0));
    const double rulerX = (c - full.lower) / (full.upper - full.lower) * b.card->ruler()->width();
    const QPoint onRuler = b.card->ruler()->mapToGlobal(QPoint(int(std::lround(rulerX)), 0));
    EXPECT_NEAR(onPane.x(), onRuler.x(), 1);
    // The ruler lights the sector under the cursor.
    if (!b.model->segments().isEmpty()) {
        int lit = 0;
        for (const auto& block : b.card->ruler()->blocks()) {
            lit += block.active;
            if (block.active) {
                EXPECT_TRUE(rulerX >= block.x0 - 1 && rulerX <= block.x1 + 1);
            }
        }
        EXPECT_GE(lit, 1);
    }

    // Hovering the ruler moves it too; the left margin and a playing video do not.
    b.move(b.card->ruler(), QPoint(b.card->ruler()->width() / 2, 5));
    EXPECT_NEAR(*b.model->cursor(), (full.upper - full.lower) / 2, 2);
    const double before = *b.model->cursor();
    b.move(bottom, QPoint(50, 40));
    EXPECT_EQ(*b.model->cursor(), before);
    b.model->setPlayingCard(QUuid::createUuid());
    b.move(bottom, CardBench::at(bottom, 100));
    EXPECT_EQ(*b.model->cursor(), before);
}

TEST(ChartsCard, ArmedDragSetsTheZoomRangeAndClearingItRestores) {
    CardBench b({"gpsSpeed", "gpsHeading"});
    ChartPane* pane = b.card->panes().at(0);
    const AxisRange full = b.model->fullRange(false);
    EXPECT_NEAR(pane->frame().xHi, full.upper, 1e-9);

    b.model->setZoomArmed(true);
    b.press(pane, CardBench::at(pane, 100));
    b.move(pane, CardBench::at(pane, 250), Qt::LeftButton);
    ASSERT_TRUE(b.model->zoomSelection().has_value());
    EXPECT_NEAR(b.model->zoomSelection()->lower, 100, 2);
    EXPECT_NEAR(b.model->zoomSelection()->upper, 250, 2);
    EXPECT_NEAR(*b.model->cursor(), 250, 2);
    b.release(pane, CardBench::at(pane, 250));

    ASSERT_TRUE(b.model->range().has_value());
    EXPECT_NEAR(b.model->range()->lower, 100, 2);
    EXPECT_NEAR(b.model->range()->upper, 250, 2);
    EXPECT_FALSE(b.model->zoomArmed());
    EXPECT_FALSE(b.model->zoomSelection().has_value());
    for (ChartPane* p : b.card->panes()) {
        EXPECT_NEAR(p->frame().xLo, b.model->range()->lower, 1e-9);
        EXPECT_NEAR(p->frame().xHi, b.model->range()->upper, 1e-9);
    }

    b.model->setRange(OptionalAxisRange());
    for (ChartPane* p : b.card->panes()) EXPECT_NEAR(p->frame().xHi, full.upper, 1e-9);
}

TEST(ChartsCard, ANarrowOrUnarmedDragDoesNotZoom) {
    CardBench b({"gpsSpeed"});
    ChartPane* pane = b.card->panes().at(0);
    b.model->setZoomArmed(true);
    b.press(pane, CardBench::at(pane, 100));
    b.move(pane, CardBench::at(pane, 100) + QPoint(5, 0), Qt::LeftButton);
    b.release(pane, CardBench::at(pane, 100) + QPoint(5, 0));
    EXPECT_FALSE(b.model->range().has_value());   // about 4 m of 726: under 1 %
    EXPECT_TRUE(b.model->zoomArmed());
    EXPECT_FALSE(b.model->zoomSelection().has_value());

    b.model->setZoomArmed(false);
    b.press(pane, CardBench::at(pane, 100));
    b.move(pane, CardBench::at(pane, 400), Qt::LeftButton);
    b.release(pane, CardBench::at(pane, 400));
    EXPECT_FALSE(b.model->range().has_value());
    EXPECT_FALSE(b.model->zoomSelection().has_value());
}

TEST(ChartsCard, DroppingAChartOnAnotherMovesItInFrontAndSurvivesInTheLayout) {
    CardBench b({"gpsSpeed", "delta", "gpsHeading"});
    ASSERT_EQ(b.card->ids(), (QStringList{"gpsSpeed", "delta", "gpsHeading"}));
    ChartPane* target = b.card->pane("gpsSpeed");
    ChartPane* moved = b.card->pane("gpsHeading");

    std::unique_ptr<QMimeData> data(ChartPane::dragData("gpsHeading"));
    EXPECT_EQ(data->text(), QStringLiteral("gpsHeading"));
    QDragEnterEvent enter(QPoint(200, 40), Qt::MoveAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(target->targeted());
    QDropEvent drop(QPointF(200, 40), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_FALSE(target->targeted());
    QCoreApplication::processEvents();

    EXPECT_EQ(b.card->ids(), (QStringList{"gpsHeading", "gpsSpeed", "delta"}));
    EXPECT_EQ(b.card->pane("gpsHeading"), moved);  // the chart is kept, not rebuilt
    EXPECT_LT(moved->y(), target->y());
    EXPECT_EQ(b.model->layout().card(b.cardId)->channels,
              (QStringList{"gpsHeading", "gpsSpeed", "delta"}));

    // A chart dropped on itself, or a text that is no chart of the card, changes nothing.
    b.card->move("gpsSpeed", "gpsSpeed");
    b.card->move("<b>x</b>", "gpsSpeed");
    EXPECT_EQ(b.card->ids(), (QStringList{"gpsHeading", "gpsSpeed", "delta"}));
}

TEST(ChartsCard, ChartsShareTheHeightDownToTheMinimumThenScroll) {
    CardBench b({"gpsSpeed", "delta"});
    const int viewport = b.card->list()->viewport()->height();
    const auto panes = b.card->panes();
    EXPECT_NEAR(panes[0]->height(), (viewport - 1) / 2.0, 1);
    EXPECT_EQ(b.card->list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    b.card->resize(1000, 260);
    QCoreApplication::processEvents();
    for (ChartPane* p : b.card->panes()) EXPECT_GE(p->height(), 95);
    EXPECT_EQ(b.card->list()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST(ChartsCard, HeaderReadsTheReferenceLapAtTheCursorAndTheAxisFollowsTheSetting) {
    CardBench b({"gpsSpeed"});
    EXPECT_FALSE(b.card->readout()->isVisible());
    b.model->setCursor(123.4);
    ASSERT_TRUE(b.card->readout()->isVisible());
    EXPECT_TRUE(b.card->readout()->text().endsWith(QStringLiteral("124,0 [m]")))
        << b.card->readout()->text().toStdString();  // the sample at or after 123,4 m
    // A narrow card shows the lap time alone, then nothing, never a part of the distance.
    const QString whole = b.card->readout()->text();
    const QString time = whole.section(QStringLiteral("   "), 0, 0);
    const QFontMetrics fm(b.card->readout()->font());
    for (const auto& [room, expected] : {std::pair{fm.horizontalAdvance(whole) - 1, time},
                                         {fm.horizontalAdvance(time) - 1, QString()},
                                         {fm.horizontalAdvance(whole) + 20, whole}}) {
        b.card->readout()->resize(room, b.card->readout()->height());
        EXPECT_EQ(b.card->readout()->text(), expected) << room;
    }
    EXPECT_EQ(b.card->axis()->title(), QStringLiteral("Distância [m]"));
    b.settings().setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    EXPECT_TRUE(b.card->byTime());
    EXPECT_EQ(b.card->axis()->title(), QStringLiteral("Tempo [s]"));
    EXPECT_TRUE(b.card->panes().at(0)->byTime());
    EXPECT_NEAR(b.card->panes().at(0)->frame().xHi, b.model->fullRange(true).upper, 1e-9);
}
