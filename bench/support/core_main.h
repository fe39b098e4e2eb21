// The main of a benchmark that needs Qt's event loop but draws nothing: one QCoreApplication
// alive while the benchmarks run.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace core_bench {

inline int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace core_bench
