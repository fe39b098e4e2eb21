// The charts' cached plots: a change of what a plot shows (a lap's colour, the laps, the visible
// stretch, the size) draws the plot again, a cursor move does not, and the partial repaints of
// cursor moves leave in the window exactly what a whole repaint draws.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <functional>

#include "CardBench.h"

using namespace zavora;
using namespace zavora::test;

namespace {

void paint() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The window as its backing store holds it (what the repaints left there) and as a whole repaint
// draws it.
QImage shown(QWidget* w) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(w->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
QImage whole(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

TEST(PlotCache, WhatAPlotShowsDrawsItAgainAndTheCursorDoesNot) {
    struct Case {
        const char* what;
        std::function<void(CardBench&)> change;
    };
    const std::vector<Case> cases = {
        {"a lap's colour",
         [](CardBench& b) { b.model->setColor(b.model->selected().front(), QStringLiteral("#00C853")); }},
        {"the laps", [](CardBench& b) { b.model->toggle(b.model->selected().back()); }},
        {"the stretch", [](CardBench& b) { b.model->setRange(AxisRange{100, 300}); }},
        {"the size", [](CardBench& b) { b.card->resize(900, 640); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CardBench b({"gpsSpeed"});
        ASSERT_GE(b.model->selected().size(), 2);
        ChartPane* pane = b.card->panes().at(0);
        paint();
        const QImage before = pane->still();
        ASSERT_FALSE(before.isNull());
        b.model->setCursor(200);
        paint();
        b.model->setCursor(420);
        paint();
        EXPECT_EQ(pane->still().cacheKey(), before.cacheKey());  // the cursor keeps the plot

        c.change(b);
        paint();
        EXPECT_NE(pane->still().cacheKey(), before.cacheKey());
        EXPECT_TRUE(pane->still() != before);
        EXPECT_EQ(pane->still().size(), (pane->size() * pane->devicePixelRatioF()));
    }
}

TEST(PlotCache, CursorMovesLeaveWhatAWholeRepaintDraws) {
    CardBench b({"gpsSpeed", "delta"});
    ASSERT_EQ(b.card->panes().size(), 2);
    const AxisRange full = b.model->fullRange(false);
    const auto at = [&](double f) { return full.lower + (full.upper - full.lower) * f; };
    paint();
    // Small steps, a jump, a crossing of the middle (the legend changes sides), and the cursor
    // gone; the window is compared with a whole repaint after each.
    for (const std::optional<double> c :
         {std::optional<double>(at(0.2)), std::optional<double>(at(0.21)),
          std::optional<double>(at(0.45)), std::optional<double>(at(0.7)),
          std::optional<double>(at(0.3)), std::optional<double>()}) {
        b.model->setCursor(c);
        paint();
        ASSERT_TRUE(shown(b.card.get()) == whole(b.card.get()))
            << "cursor " << c.value_or(-1);
    }
}
