// Time from start to the first painted window: the program `velmora --demonstracao` is started
// as a new process (warm: after a first untimed start, so the files are in the page cache) and
// timed until it reports that its main window's content was painted for the first time
// (VELMORA_PRIMEIRA_PINTURA); it quits right after. The demo graph is the one that needs no
// keyring, network or server, so the figure is the program's own start-up.
//
// Three libraries, each in its own throw-away home folder ("~/Documentos/Zavora (Mock)", the
// demo library):
//   - empty: the demo library as a first start leaves it;
//   - 2,000 sessions: session files from the fixture writer in the library tree (three dashes,
//     a day folder per day), recorded with their digests, most of them tagged;
//   - 2,000 sessions of which 200 were recorded without their digest, their files 2.3 MB
//     sessions (a store cut short, or a library made by an older version). Every start of it
//     begins from that state again: the record database is put back before each start, untimed.
// The libraries with sessions run side by side with the empty one, one start of each per
// iteration, so the ratio compares starts made under the same machine load: the goal is at most
// 2× the empty library. The bare Qt window (bench_inicio_vazia) is printed as well: the least a
// Qt program takes to its first paint. VELMORA_ANTES=<an older build's velmora> pairs every start
// with one of that program (see `beside`).
// Everything runs on the offscreen platform unless a display is set.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "core_main.h"
#include "large_library.h"
#include "yardstick.h"

namespace {

constexpr int kSessions = 2000;
constexpr int kWithoutDigest = 200;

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

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden)) {
        QFile::remove(to + u'/' + name);
        QFile::copy(from + u'/' + name, to + u'/' + name);
    }
}

// A home folder whose documents folder is "Documentos", and the demo library in it.
struct Home {
    QTemporaryDir dir;
    QString root;      // the demo library
    QString pristine;  // a copy of the library's record database, when starts must restore it
    Home() {
        QDir().mkpath(dir.path() + "/.config");
        QFile dirs(dir.path() + "/.config/user-dirs.dirs");
        if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
        root = dir.path() + QStringLiteral("/Documentos/Zavora (Mock)");
        QDir().mkpath(root);
    }
    void restore() const {
        if (!pristine.isEmpty()) copyFolder(pristine, root + QStringLiteral("/banco"));
    }
};

void build(Home& home, int sessions, int withoutDigest) {
    bench_library::build(home.root, sessions, withoutDigest);
    if (withoutDigest > 0) {
        home.pristine = home.dir.path() + QStringLiteral("/banco-inicial");
        copyFolder(home.root + QStringLiteral("/banco"), home.pristine);
    }
}

const Home& emptyHome() {
    static const Home& h = kept::keep(std::make_unique<Home>());
    return h;
}
const Home& largeHome() {
    static const Home& h = [] () -> Home& {
        Home& home = kept::keep(std::make_unique<Home>());
        build(home, kSessions, 0);
        return home;
    }();
    return h;
}
const Home& undigestedHome() {
    static const Home& h = [] () -> Home& {
        Home& home = kept::keep(std::make_unique<Home>());
        build(home, kSessions, kWithoutDigest);
        return home;
    }();
    return h;
}

const QStringList demo{QStringLiteral("--demonstracao")};

void run(benchmark::State& state, const QString& program, const QStringList& arguments,
         const Home& home) {
    home.restore();
    startOnce(program, arguments, home.dir.path());  // warm-up, untimed
    std::vector<double> times;
    for (auto _ : state) {
        home.restore();
        const double ms = startOnce(program, arguments, home.dir.path());
        if (ms < 0) {
            state.SkipWithError("o programa não informou a primeira pintura");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    state.counters["median_ms"] = yardstick::median(times);
}

// A library beside the empty one: one start of each per iteration. With VELMORA_ANTES naming the
// program of an older build, each iteration starts that one on both libraries as well, for
// before-and-after figures taken under the same load.
void beside(benchmark::State& state, const Home& home) {
    const QString program = QStringLiteral(VELMORA_PROGRAMA);
    const QString before = qEnvironmentVariable("VELMORA_ANTES");
    const QString empty = emptyHome().dir.path();
    const auto start = [&](const QString& which, const Home& h) {
        h.restore();
        return startOnce(which, demo, h.dir.path());
    };
    start(program, home);
    startOnce(program, demo, empty);
    if (!before.isEmpty()) {
        start(before, home);
        startOnce(before, demo, empty);
    }
    std::vector<double> ours, yard, ratio, old, oldYard, oldRatio;
    for (auto _ : state) {
        const double a = start(program, home);
        const double b = startOnce(program, demo, empty);
        if (a < 0 || b < 0) {
            state.SkipWithError("o programa não informou a primeira pintura");
            return;
        }
        state.SetIterationTime(a / 1000.0);
        ours.push_back(a);
        yard.push_back(b);
        ratio.push_back(a / b);
        if (before.isEmpty()) continue;
        const double c = start(before, home);
        const double d = startOnce(before, demo, empty);
        if (c < 0 || d < 0) {
            state.SkipWithError("o programa anterior não informou a primeira pintura");
            return;
        }
        old.push_back(c);
        oldYard.push_back(d);
        oldRatio.push_back(c / d);
    }
    state.counters["ours_ms"] = yardstick::median(ours);
    state.counters["empty_ms"] = yardstick::median(yard);
    state.counters["x_empty"] = yardstick::median(ratio);
    if (before.isEmpty()) return;
    state.counters["before_ms"] = yardstick::median(old);
    state.counters["before_empty_ms"] = yardstick::median(oldYard);
    state.counters["before_x_empty"] = yardstick::median(oldRatio);
}

void StartToFirstPaint_Velmora(benchmark::State& state) {
    run(state, QStringLiteral(VELMORA_PROGRAMA), demo, emptyHome());
}
void StartToFirstPaint_BareQtWindow(benchmark::State& state) {
    run(state, QStringLiteral(VELMORA_VAZIA), {}, emptyHome());
}
void StartToFirstPaint_2000Sessions(benchmark::State& state) { beside(state, largeHome()); }
void StartToFirstPaint_2000Sessions_200WithoutDigest(benchmark::State& state) {
    beside(state, undigestedHome());
    state.counters["file_MB"] = double(bench_library::largeSession().size()) / 1e6;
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
BENCHMARK(StartToFirstPaint_2000Sessions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);
BENCHMARK(StartToFirstPaint_2000Sessions_200WithoutDigest)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

int main(int argc, char** argv) { return core_bench::main(argc, argv); }
