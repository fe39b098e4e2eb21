// The analysis screen over a 30-minute session of the fixture writer (30 laps of a minute, GPS at
// 10 Hz), drawn offscreen at 1200 × 760 with a device pixel ratio of 1 and of 2:
//   first_paint   from the model holding the opened session to the screen's first picture: the
//                 screen built (views bar, board, every card of the standard view) and drawn
//                 whole (goal: 150 ms);
//   divider_step  one step of a divider drag: the pointer moves over the gap between the chart
//                 and the map card, the layout model resizes the group and the board moves its
//                 tiles (drawn:0), and with drawn:1 the whole screen is drawn again as well (more
//                 than a window does: it draws only what the step changed);
//   divider_step_window  the step as a window lives it: the screen shown in an offscreen window
//                 and, after each step, the window's own repaint of what the step changed (the
//                 platform's pixel ratio: run once as it is and once with QT_SCALE_FACTOR=2).
//                 This is the figure the goal is about; wall time counts, as the window waits
//                 for its paints.
// Each result carries its goal beside one frame at 60 Hz ("goal_ms", "frame_ms": 16.7). Build
// with the release preset.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "ZavoraUI/analysis/board/CardsBoard.h"
#include "ZavoraUI/analysis/screen/AnalysisView.h"
#include "analysis/model/AnalysisState.h"
#include "analysis_model/ThirtyMinutes.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "screen_main.h"
#include "support/Clock.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

constexpr QSize screenSize(1200, 760);
constexpr double frameMs = 16.7;

struct Library {
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("Zavora"));
    std::unique_ptr<Settings> settings =
        std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisState> state;

    Library() {
        QDir().mkpath(root);
        const DatabaseEntry entry = test::storeSession(root, test::thirtyMinutes());
        store = std::make_unique<DownloadsStore>(SessionStorage(root), DownloadsStore::Clients{});
        store->refreshOnOpen = false;
        state = std::make_unique<AnalysisState>(*settings, Clock::system());
        state->setDatabase(&store->database());
        AnalysisRead read = AnalysisState::readNow(entry, std::nullopt, {});
        if (read.data) state->show(*read.data, entry);
    }
    ~Library() {
        state.reset();
        store.reset();
        LocalDatabase::close(root);
    }
    static Library& shared() {
        static Library& library = kept::keep(std::make_unique<Library>());
        return library;
    }
};

using screen_bench::settle;

// The whole screen drawn into an image of the device pixel ratio.
void draw(QWidget& view, QImage& image) {
    QPainter p(&image);
    view.render(&p);
}

QImage canvas(double ratio) {
    QImage image(screenSize * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
}

void firstPaint(benchmark::State& state) {
    Library& lib = Library::shared();
    if (lib.state->sessions().empty()) state.SkipWithError("a sessão não abriu");
    const double ratio = double(state.range(0));
    QImage image = canvas(ratio);
    for (auto _ : state) {
        auto view = std::make_unique<AnalysisView>(*lib.store, *lib.state, *lib.settings);
        view->resize(screenSize);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        draw(*view, image);
        state.PauseTiming();
        view.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = 150;
    state.counters["frame_ms"] = frameMs;
}

// A drag of a divider as the pointer makes it: pressed at its centre, then moved back and forth
// over 80 px, a pixel per step; `end` brings it back where it began and releases it, so that the
// next run starts from the same layout. The pointer's screen positions come from where the press
// was: the divider moves with the drag, so a position taken from the divider at each step would
// run away with it.
class DividerDrag {
public:
    explicit DividerDrag(BoardDivider* divider)
        : m_divider(divider), m_global(divider->mapToGlobal(QRectF(divider->rect()).center())) {
        send(QEvent::MouseButtonPress, m_global, Qt::LeftButton, Qt::LeftButton);
    }
    void step() {
        const int k = m_step++ % 160;
        const double dx = k < 80 ? -k : k - 160;
        send(QEvent::MouseMove, m_global + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
    }
    void end() {
        send(QEvent::MouseMove, m_global, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, m_global, Qt::LeftButton, Qt::NoButton);
    }

private:
    void send(QEvent::Type type, const QPointF& global, Qt::MouseButton button,
              Qt::MouseButtons buttons) {
        QMouseEvent e(type, m_divider->mapFromGlobal(global), global, button, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(m_divider, &e);
    }

    BoardDivider* m_divider;
    QPointF m_global;
    int m_step = 0;
};

void dividerStep(benchmark::State& state) {
    Library& lib = Library::shared();
    if (lib.state->sessions().empty()) state.SkipWithError("a sessão não abriu");
    const double ratio = double(state.range(0));
    QImage image = canvas(ratio);
    AnalysisView view(*lib.store, *lib.state, *lib.settings);
    view.resize(screenSize);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    settle();
    draw(view, image);
    const QList<BoardDivider*> dividers = view.board()->dividers();
    if (dividers.isEmpty()) {
        state.SkipWithError("sem divisor");
        return;
    }
    DividerDrag drag(dividers.front());
    for (auto _ : state) {
        drag.step();
        if (state.range(1)) draw(view, image);
    }
    drag.end();
    state.counters["goal_ms"] = 2;
    state.counters["frame_ms"] = frameMs;
}

void dividerStepWindow(benchmark::State& state) {
    Library& lib = Library::shared();
    if (lib.state->sessions().empty()) state.SkipWithError("a sessão não abriu");
    AnalysisView view(*lib.store, *lib.state, *lib.settings);
    view.resize(screenSize);
    view.show();
    settle();
    settle();
    const QList<BoardDivider*> dividers = view.board()->dividers();
    if (dividers.isEmpty()) {
        state.SkipWithError("sem divisor");
        return;
    }
    DividerDrag drag(dividers.front());
    settle();
    for (auto _ : state) {
        drag.step();
        settle();
    }
    drag.end();
    settle();
    state.counters["goal_ms"] = 2;
    state.counters["frame_ms"] = frameMs;
    state.counters["ratio"] = view.devicePixelRatioF();
}

}  // namespace

BENCHMARK(firstPaint)
    ->Name("first_paint")
    ->Arg(1)
    ->Arg(2)
    ->ArgName("dpr")
    ->Unit(benchmark::kMillisecond);
// drawn 1: the screen drawn again after each step; 0: the step alone (model, placement, tiles
// moved and resized), as a window draws only when it next paints.
BENCHMARK(dividerStep)
    ->Name("divider_step")
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->ArgNames({"dpr", "drawn"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(dividerStepWindow)->Name("divider_step_window")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return screen_bench::main(argc, argv); }
