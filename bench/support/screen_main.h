// The main of a benchmark that draws screens: the offscreen platform unless the caller chose one,
// one QApplication with the program's look and no animation, the benchmarks, then what the
// benchmark prints after its figures (its yardsticks) and frees while the application still lives,
// then the fixtures the benchmarks kept (kept.h). `settle` lets what a step posted (layouts,
// repaints, queued calls) happen before the next.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>

#include "ZavoraUI/kit/Theme.h"
#include "kept.h"

namespace screen_bench {

struct Options {
    void (*beforeApplication)() = nullptr;  // what must happen before the application exists
    std::function<void()> afterRun;         // yardstick lines, widgets freed before the application
};

inline void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

inline int main(int argc, char** argv, const Options& options = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (options.beforeApplication) options.beforeApplication();
    QApplication app(argc, argv);
    zavora::Theme::instance().install(false);
    zavora::Theme::instance().setAnimationsEnabled(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (options.afterRun) options.afterRun();
    kept::release();
    return 0;
}

}  // namespace screen_bench
