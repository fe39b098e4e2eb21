// The math-channel page with 500 channels: the catalog's 32, 200 math channels of the user (every
// one with a formula, a tenth of them not checking) and 268 channels recorded by the loggers'
// sample sessions. Measured: one search keystroke (the list filtered over the folded texts built
// once per data change, rows shown and hidden, the count line, the layout settled) with and
// without painting the page, and following an unchanged download-index revision, which must cost
// no session read (the reads counter stays at zero).
//
// Yardsticks printed beside the figures: a keystroke against one frame at 60 Hz (16.7 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "LibraryFixture.h"
#include "ZavoraUI/database/channels/AjmcImport.h"
#include "ZavoraUI/database/channels/MathChannelsPage.h"
#include "ZavoraUI/database/channels/SampleSessions.h"
#include "analysis/layout/AnalysisLayout.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"
#include "screen_main.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A session recording 268 channels of its own.
XRKSession recorded() {
    XRKSession s;
    for (int i = 0; i < 268; ++i) {
        TelemetryChannel c;
        c.id = QStringLiteral("Sensor %1").arg(i, 3, 10, QLatin1Char('0'));
        c.name = c.id;
        c.unit = i % 3 ? QStringLiteral("bar") : QStringLiteral("mV");
        s.channels.push_back(c);
    }
    return s;
}

struct Page {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/Zavora");
    std::unique_ptr<Settings> settings =
        std::make_unique<Settings>(dir.path() + QStringLiteral("/velmora.conf"));
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisLayout> layout;
    std::unique_ptr<MathChannelsPage> page;
    std::atomic<int> reads{0};

    Page() {
        dbfixture::buildStaged(root);
        store = dbfixture::openStore(root);
        QList<MathChannel> maths;
        for (int i = 0; i < 200; ++i) {
            const QString formula =
                i % 10 == 0 ? QStringLiteral("\"Sensor %1\" * (2").arg(i)
                            : QStringLiteral("\"Sensor %1\" * %2 + ROLL_AVG(\"RPM\", 5)")
                                  .arg(i % 268, 3, 10, QLatin1Char('0'))
                                  .arg(i);
            maths.append(MathChannel(QStringLiteral("Canal calculado %1").arg(i), formula,
                                     QStringLiteral("u"), 10, {}, {}));
        }
        store->database().importMathChannels(maths);
        layout = std::make_unique<AnalysisLayout>(*settings);
        page = std::make_unique<MathChannelsPage>(*store, *settings, layout.get(),
                                                  std::make_shared<ScriptedMathFileChooser>());
        page->samples().setReader([this](const QString&) {
            ++reads;
            return recorded();
        });
        page->resize(1200, 760);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        while (!page->samples().appliedRevision()) settle();
        settle();
    }
    ~Page() {
        page.reset();
        store.reset();
        LocalDatabase::close(root);
    }
    // One for the program, gone before the application object (its page is a widget).
    static std::unique_ptr<Page>& slot() {
        static std::unique_ptr<Page> page;
        return page;
    }
    static Page& shared() {
        if (!slot()) slot() = std::make_unique<Page>();
        return *slot();
    }
};

const QStringList typed{QStringLiteral("c"),       QStringLiteral("ca"),     QStringLiteral("can"),
                        QStringLiteral("canal 1"), QStringLiteral("sensor"), QStringLiteral("roll"),
                        QStringLiteral("")};

void keystroke(benchmark::State& state) {
    Page& p = Page::shared();
    qsizetype i = 0;
    for (auto _ : state) {
        p.page->setSearch(typed.at(i++ % typed.size()));
        QCoreApplication::sendPostedEvents();
    }
    state.counters["canais"] = double(p.page->visible().size());
}

void keystrokePainted(benchmark::State& state) {
    Page& p = Page::shared();
    qsizetype i = 0;
    for (auto _ : state) {
        p.page->setSearch(typed.at(i++ % typed.size()));
        QCoreApplication::sendPostedEvents();
        p.page->repaint();
    }
}

void unchangedRevision(benchmark::State& state) {
    Page& p = Page::shared();
    const int before = p.reads.load();
    for (auto _ : state) {
        p.page->samples().follow();
        settle();
    }
    state.counters["leituras"] = double(p.reads.load() - before);
}

}  // namespace

BENCHMARK(keystroke)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(keystrokePainted)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(unchangedRevision)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return screen_bench::main(
        argc, argv, {.afterRun = [] {
            std::printf("Yardstick: one frame at 60 Hz = 16.7 ms per keystroke.\n");
            Page::slot().reset();
        }});
}
