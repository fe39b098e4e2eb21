// The main of a benchmark that needs Qt's event loop but draws nothing: one QCoreApplication
// alive while the benchmarks run, and the fixtures they kept (kept.h) freed before it goes.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "kept.h"

namespace core_bench {

inline int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kept::release();
    return 0;
}

}  // namespace core_bench
