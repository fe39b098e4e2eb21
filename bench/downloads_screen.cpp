// The Downloads tab with a dash of 500 sessions, in a 1200 × 760 window on the offscreen
// platform: the time to rebuild the table when the dash's list arrives anew (the store's rows
// replaced, the tab's rows worked out, the model reset, the window painted), and the time to
// repaint it while one row's progress moves (the row updated in the store, the button's
// progress worked out, the changed row announced and painted). Beside each figure the yardstick
// is one frame at 60 Hz (16.7 ms): a progress step must fit in it; a rebuild should stay well
// under the 100 ms a change still feels immediate.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>

#include "ZavoraUI/downloads/DeviceSidebar.h"
#include "ZavoraUI/downloads/DownloadsTab.h"
#include "ZavoraUI/downloads/DownloadsView.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "screen_main.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

constexpr int kSessions = 500;
constexpr double kFrameMs = 1000.0 / 60.0;

QList<DashSession> dashList(int generation) {
    QList<DashSession> out;
    for (int i = 0; i < kSessions; ++i) {
        DashSession s;
        s.fileName = QStringLiteral("a_%1.xrz").arg(i + 1, 4, 10, QChar(u'0'));
        s.size = 100000 + i * 17 + generation;  // a new generation gives new row ids
        s.date = QStringLiteral("%1/03/2024").arg(1 + i % 28, 2, 10, QChar(u'0'));
        s.time = QStringLiteral("%1:%2:10")
                     .arg(8 + i % 10, 2, 10, QChar(u'0'))
                     .arg(i % 60, 2, 10, QChar(u'0'));
        s.laps = 10 + i % 9;
        s.bestLapNumber = 3;
        s.bestLapMs = 52000 + (i * 37) % 4000;
        s.driver = QStringLiteral("Piloto %1").arg(i % 12);
        s.track = QStringLiteral("Pista %1").arg(i % 5);
        out << s;
    }
    return out;
}

struct Window {
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("Zavora"));
    Settings settings{dir.filePath(QStringLiteral("velmora.conf"))};
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<QWidget> window;
    DeviceInfo info;

    Window() {
        DownloadsStore::Options o;
        o.bank = std::shared_ptr<LibraryBank>();
        store = std::make_unique<DownloadsStore>(SessionStorage(root), DownloadsStore::Clients{}, o,
                                                 nullptr);
        info.name = QStringLiteral("Bancada");
        info.serial = 4242;
        info.model = DeviceModel::myChron6;
        info.host = QStringLiteral("10.0.0.1");
        store->setDevices({DeviceEntry{info, ConnectionStatus::connected, std::nullopt}});
        window = std::make_unique<QWidget>();
        window->resize(1200, 760);
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        auto* tab = new DownloadsTab(*store, settings, window.get());
        tab->sidebar()->setFixedWidth(290);
        row->addWidget(tab->sidebar());
        row->addWidget(tab->detail(), 1);
        store->replaceRows(info.id(), dashList(0));
        window->show();
        settle();
    }
    ~Window() {
        window.reset();
        store.reset();
        LocalDatabase::close(root);
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
};

// Made and destroyed inside main, while the application object exists.
std::unique_ptr<Window> g_window;

Window& window() {
    if (!g_window) g_window = std::make_unique<Window>();
    return *g_window;
}

void reportFrame(benchmark::State& state) { state.counters["frame_60Hz_ms"] = kFrameMs; }

void BM_RebuildTableFor500Sessions(benchmark::State& state) {
    Window& w = window();
    int generation = 0;
    for (auto _ : state) {
        w.store->replaceRows(w.info.id(), dashList(++generation % 2));
        w.window->repaint();
        Window::settle();
    }
    reportFrame(state);
}
BENCHMARK(BM_RebuildTableFor500Sessions)->Unit(benchmark::kMillisecond);

void BM_RepaintWhileOneRowsProgressMoves(benchmark::State& state) {
    Window& w = window();
    w.store->replaceRows(w.info.id(), dashList(0));
    QStringList ids;
    for (const SessionRow& r : w.store->sessions()) ids << r.id();
    w.store->setIsDownloading(true);
    w.store->setRunRowIDs(ids);
    Window::settle();
    const QString moving = ids.value(3);
    double progress = 0;
    for (auto _ : state) {
        progress = progress >= 1 ? 0 : progress + 0.01;
        w.store->updateRow(moving, [progress](SessionRow& r) { r.progress = progress; });
        Window::settle();
    }
    w.store->setIsDownloading(false);
    w.store->setRunRowIDs({});
    reportFrame(state);
}
BENCHMARK(BM_RepaintWhileOneRowsProgressMoves)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return screen_bench::main(argc, argv, {.afterRun = [] { g_window.reset(); }});
}
