// Time from start to the first painted window: the program `velmora --demonstracao` is started
// as a new process (warm: after a first untimed start, so the files are in the page cache) and
// timed until it reports that its main window's content was painted for the first time
// (VELMORA_PRIMEIRA_PINTURA); it quits right after. The demo graph is the one that needs no
// keyring, network or server, so the figure is the program's own start-up.
//
// Yardstick printed beside it: the same measurement for a bare Qt window (bench_inicio_vazia).
// Both run on the offscreen platform unless a display is set, in a throw-away home folder.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// One start, in milliseconds; negative when the program did not report a first paint.
double startOnce(const QString& program, const QStringList& arguments, const QString& home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("DISPLAY") && !env.contains("WAYLAND_DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("VELMORA_PRIMEIRA_PINTURA", "1");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(program, arguments);
    if (!p.waitForStarted(10000)) return -1;
    QByteArray out;
    while (!out.contains("pintada")) {
        if (!p.waitForReadyRead(20000)) return -1;
        out += p.readAllStandardOutput();
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    p.waitForFinished(10000);
    return ms;
}

void run(benchmark::State& state, const QString& program, const QStringList& arguments) {
    QTemporaryDir home;
    startOnce(program, arguments, home.path());  // warm-up, untimed
    double total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const double ms = startOnce(program, arguments, home.path());
        if (ms < 0) {
            state.SkipWithError("o programa não informou a primeira pintura");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        ++n;
    }
    if (n) state.counters["ms"] = total / double(n);
}

void StartToFirstPaint_Velmora(benchmark::State& state) {
    run(state, QStringLiteral(VELMORA_PROGRAMA), {QStringLiteral("--demonstracao")});
}
void StartToFirstPaint_BareQtWindow(benchmark::State& state) {
    run(state, QStringLiteral(VELMORA_VAZIA), {});
}

}  // namespace

BENCHMARK(StartToFirstPaint_Velmora)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(StartToFirstPaint_BareQtWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
