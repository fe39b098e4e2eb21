// The charts card of the analysis over a 30-minute session of the fixture writer, 6 charts × 5
// laps in a card of 1200 × 760, drawn offscreen:
//   cursor_move   the cursor set at a new position and every dirty widget painted (the charts'
//                 cursor, markers and legends over their cached plots, the ruler, the read-out);
//                 goal 2 ms;
//   range_change  the zoom range changed and everything repainted (series rescaled, plots drawn
//                 again, notes placed); goal 16 ms.
// The pixel ratio is the platform's: run once as it is and once with QT_SCALE_FACTOR=2 for
// ratio 2. Each result carries its goal in milliseconds ("goal_ms"). Build with the release
// preset.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "ZavoraUI/analysis/charts/ChartsCard.h"
#include "analysis/model/AnalysisState.h"
#include "analysis_model/ThirtyMinutes.h"
#include "downloads/DownloadsStore.h"
#include "screen_main.h"
#include "support/Clock.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

struct Card {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SessionDatabase> database;
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisState> state;
    std::unique_ptr<QWidget> card;
    double full = 1;

    Card() {
        const QString root = dir.filePath(QStringLiteral("biblioteca"));
        QDir().mkpath(root);
        const DatabaseEntry entry = test::storeSession(root, test::thirtyMinutes());
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
        database = std::make_unique<SessionDatabase>(SessionStorage(root), nullptr);
        store = std::make_unique<DownloadsStore>(SessionStorage(dir.filePath("loja")));
        state = std::make_unique<AnalysisState>(*settings, Clock::system(),
                                                AnalysisLayout::Storage::memory);
        state->setDatabase(database.get());
        state->show(std::move(*AnalysisState::readNow(entry, std::nullopt, {}).data), entry);
        // Five laps: the reference and four more timed laps.
        for (const XRKLap& l : state->sessions().front().data.laps()) {
            if (state->selected().size() >= 5) break;
            if (l.kind == XRKLap::Kind::timed && !state->selected().contains({0, l.number}))
                state->toggle({0, l.number});
        }
        AnalysisLayout& layout = state->layout();
        const QUuid id = layout.chartForSidebar()->id;
        const QStringList before = layout.chartForSidebar()->channels;
        for (const QString& c : before) layout.toggleChannel(c);
        int added = 0;
        for (const AnalysisChannel& c : state->channels()) {
            if (added == 6 || c.id == QLatin1String("phase")) continue;
            layout.toggleChannel(c.id);
            ++added;
        }
        card.reset(makeChartsCard(CardContext{*store, *state, *settings, id}));
        card->resize(1200, 760);
        card->show();
        full = state->fullRange(false).upper;
        state->setCursor(full * 0.5);
        settle();
    }
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// Made at first use and let go in main, while the application still exists (a static widget
// outliving it crashes the program at exit).
std::unique_ptr<Card>& held() {
    static std::unique_ptr<Card> c;
    return c;
}

Card& card() {
    if (!held()) held() = std::make_unique<Card>();
    return *held();
}

void cursor_move(benchmark::State& st) {
    Card& c = card();
    if (c.state->selected().size() < 5) st.SkipWithError("menos de 5 voltas");
    int i = 0;
    for (auto _ : st) {
        c.state->setCursor(c.full * (0.2 + 0.6 * double(i++ % 97) / 97.0));
        Card::settle();
    }
    st.counters["goal_ms"] = 2;
    st.counters["frame_ms"] = 16.7;
    st.counters["ratio"] = c.card->devicePixelRatioF();
}

void range_change(benchmark::State& st) {
    Card& c = card();
    int i = 0;
    for (auto _ : st) {
        const double lo = c.full * (0.1 + 0.3 * double(i++ % 13) / 13.0);
        c.state->setRange(lo, lo + c.full * 0.3, false);
        Card::settle();
    }
    c.state->setRange(std::nullopt);
    Card::settle();
    st.counters["goal_ms"] = 16;
    st.counters["frame_ms"] = 16.7;
    st.counters["ratio"] = c.card->devicePixelRatioF();
}

}  // namespace

BENCHMARK(cursor_move)->Unit(benchmark::kMillisecond);
BENCHMARK(range_change)->Unit(benchmark::kMillisecond);

// The card is released while the application still lives.
static void printGoals() {
    held().reset();
    std::printf("yardstick: one frame at 60 Hz, 16.7 ms; goals 2 ms (cursor) and 16 ms (zoom)\n");
}

int main(int argc, char** argv) { return screen_bench::main(argc, argv, {.afterRun = printGoals}); }
