// The sessions screen on a library of 5,000 stored sessions (three devices, twelve drivers, nine
// tracks, four championships with three categories each): building the screen and showing its
// table (the library listed from the download index, grouped, the statistics, the table painted),
// and refiltering it per keystroke of a search typed into the search field (the list filtered,
// grouped again, the table and statistics redrawn).
//
// Yardsticks printed beside the figures: building and showing against 100 ms, the delay users
// still take as immediate; a keystroke against one frame at 60 Hz (16.7 ms); and the keystroke's
// filtering against the library's own search over a fresh list of the library, the work a
// keystroke would cost without the screen's folded search texts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "ZavoraUI/database/DatabaseBrowser.h"
#include "ZavoraUI/database/DatabaseTabState.h"
#include "ZavoraUI/database/DatabaseTable.h"
#include "ZavoraUI/database/DatabaseView.h"
#include "ZavoraUI/database/FilePanels.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "ZavoraUI/kit/Fonts.h"
#include "downloads/DownloadsStore.h"
#include "screen_main.h"
#include "support/Settings.h"
#include "tagged_library.h"
#include "yardstick.h"

using namespace zavora;

namespace {

constexpr int librarySize = 5000;

struct Library : bench_library::Tagged {
    Library() : Tagged(librarySize) {}
    static Library& shared() {
        static Library& library = kept::keep(std::make_unique<Library>());
        return library;
    }
};

DatabaseServices services() {
    DatabaseServices s;
    s.panels = std::make_shared<ScriptedFilePanels>();
    s.desktop = std::make_shared<RecordingDesktopActions>();
    return s;
}

using screen_bench::settle;

// What the program has done before its user can open the screen: its main window shown, with
// text in the program's fonts, fields, buttons and a table drawn. Qt loads its font database,
// the font files and the style's resources then, once per process; without this the first
// build below would pay them, which the screen never does in the program. Nothing of the
// screen's own work (the library read, the texts folded and measured, the groups) is done here.
void programStarted() {
    static bool done = false;
    if (done) return;
    done = true;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    const QFont fonts[] = {Fonts::sans(Fonts::body), Fonts::sans(Fonts::body, QFont::Bold),
                           Fonts::sans(Fonts::body, QFont::DemiBold), Fonts::mono(Fonts::body)};
    for (const QFont& f : fonts) {
        auto* label = new QLabel(QStringLiteral("Velmora 0123456789 :,/ Sessões"), &window);
        label->setFont(f);
        column->addWidget(label);
    }
    column->addWidget(new QLineEdit(&window));
    column->addWidget(new QToolButton(&window));
    auto* table = new QTableView(&window);
    auto* model = new QStandardItemModel(3, 3, table);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    table->setModel(model);
    column->addWidget(table);
    window.resize(600, 400);
    window.show();
    settle();
    window.repaint();
}

// The first build of the program measures every text of the table (the widths of the texts seen
// are kept for the program); the builds after it find them measured, as every later opening of
// the screen does. Counters: the first build ("first_ms") and the median of the others
// ("median_ms"); "first_ms" is the program's first build only in its first run. Before the
// first build, what the program's start pays once per process is paid (programStarted): the
// first build is timed as the screen's first opening in a program whose window is up.
void buildAndShow(benchmark::State& state) {
    Library& lib = Library::shared();
    programStarted();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        DatabaseTabState tab(*lib.settings);
        auto browser = std::make_shared<DatabaseBrowser>(*lib.store, tab);
        DatabaseView view(browser, *lib.settings, services());
        view.resize(1200 - 290, 760);
        view.show();
        settle();  // laid out and painted
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    state.counters["sessions"] = librarySize;
    if (!times.empty()) {
        state.counters["first_ms"] = times.front();
        state.counters["median_ms"] =
            yardstick::median(std::vector<double>(times.begin() + 1, times.end()));
    }
}

const QStringList keystrokes = {QStringLiteral("m"),         QStringLiteral("ma"),
                                QStringLiteral("mar"),       QStringLiteral("marc"),
                                QStringLiteral("marco"),     QStringLiteral("marcos"),
                                QStringLiteral("marcos "),   QStringLiteral("marcos j"),
                                QStringLiteral("marcos jú"), QStringLiteral("marcos júnior")};

void keystroke(benchmark::State& state) {
    Library& lib = Library::shared();
    DatabaseTabState tab(*lib.settings);
    tab.setGrouping(DatabaseGrouping(state.range(0)));
    auto browser = std::make_shared<DatabaseBrowser>(*lib.store, tab);
    DatabaseView view(browser, *lib.settings, services());
    view.resize(1200 - 290, 760);
    view.show();
    settle();
    qsizetype i = 0;
    for (auto _ : state) {
        tab.setSearch(keystrokes[i++ % keystrokes.size()]);
        settle();  // the screen follows and repaints
    }
    tab.setSearch(QString());
}

// The yardstick: the library's own search over a fresh list, per keystroke.
void librarySearch(benchmark::State& state) {
    Library& lib = Library::shared();
    qsizetype i = 0;
    for (auto _ : state) {
        const QList<DatabaseEntry> all = lib.store->databaseEntries();
        benchmark::DoNotOptimize(
            SessionDatabase::search(all, keystrokes[i++ % keystrokes.size()]).size());
    }
}

// The screen's own filtering alone, per keystroke.
void browserSearch(benchmark::State& state) {
    Library& lib = Library::shared();
    DatabaseTabState tab(*lib.settings);
    DatabaseBrowser browser(*lib.store, tab);
    qsizetype i = 0;
    for (auto _ : state) {
        tab.setSearch(keystrokes[i++ % keystrokes.size()]);
        benchmark::DoNotOptimize(browser.entries().size());
    }
}

}  // namespace

BENCHMARK(buildAndShow)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(keystroke)
    ->Arg(int(DatabaseGrouping::driver))
    ->Arg(int(DatabaseGrouping::month))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(browserSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(librarySearch)->Unit(benchmark::kMillisecond);

static void printYardsticks() {
    std::printf(
        "yardsticks: building and showing the table for %d sessions against 100 ms (taken as "
        "immediate); a keystroke against one frame at 60 Hz, 16.7 ms; browserSearch (the "
        "screen's filtering) against librarySearch (SessionDatabase::search over a fresh "
        "list)\n",
        librarySize);
}

int main(int argc, char** argv) {
    return screen_bench::main(argc, argv, {.afterRun = printYardsticks});
}
