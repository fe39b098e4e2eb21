// A 100 MB session downloaded from the simulated dash over loopback by the real AiM client (TCP
// stream, STCP channel, one acknowledgement per 65,472-byte chunk, written to its .part file),
// next to its yardstick: a plain TCP copy of the same bytes on loopback into a file, with no
// protocol at all. The simulated dash is `dash-simulado` in a process of its own, so the peak
// resident memory reported (pico_rss_MiB, the high-water mark reset before each run, and
// acima_da_base_MiB, the growth over the resident size before the run) is the client's alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <string>
#include <thread>

#include "dash/AiMDashClient.h"
#include "dash/DevDash.h"
#include "kept.h"

using namespace zavora;

namespace {

// Measures a download from a simulator in a child process against a bare socket copy, both moving
// the same generated bytes. The simulator is started once, on first use, and reports the ports it
// got, which the client is then configured with. Around each download the process's own memory
// figures are read from /proc, with the peak reset in between. The copy needs no child process: a
// thread sends while the benchmark's thread receives and writes.
constexpr qint64 kSize = 100 * 1000 * 1000;

// A fixed seed gives the same bytes on every call, so both benchmarks carry identical data. The
// multiplication wraps modulo 2^32, and the top byte is taken because the low bits of such a
// generator repeat after short cycles.
QByteArray payload() {
    QByteArray b(kSize, Qt::Uninitialized);
    quint32 s = 12345;
    for (qint64 i = 0; i < kSize; ++i) {
        s = s * 1664525u + 1013904223u;
        b[i] = char(s >> 24);
    }
    return b;
}

// "VmHWM" or "VmRSS" of this process, in MiB.
double statusMiB(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        // Keys are passed with their colon, so the extra 1 skips the tab after it. stod ignores
        // the padding and stops before "kB"; dividing by 1024 turns 20480 kB into 20 MiB. A
        // missing key gives 0.
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key) + 1)) / 1024.0;
    }
    return 0;
}

void resetPeak() {
    std::ofstream f("/proc/self/clear_refs");
    // On Linux, writing 5 here lowers the peak resident size to the current one. Without it a run
    // would report the highest peak since the process began.
    f << "5";
}

struct Simulator {
    QTemporaryDir folder;
    QProcess process;
    quint16 tcp = 0, udp = 0;
    DashSession session;

    Simulator() {
        QFile f(folder.filePath("grande.xrz"));
        f.open(QIODevice::WriteOnly);
        f.write(payload());
        f.close();
        // Port 0 lets the system choose free ports, so the real numbers have to be read back from
        // the child's output.
        process.start(QStringLiteral(DASH_SIMULADO),
                      {"--porta-tcp", "0", "--porta-udp", "0", "--pasta", folder.path()});
        process.waitForStarted();
        // Output can arrive in pieces, so they are gathered until a full line is there. Each wait
        // lasts at most 30 s; if no line came, nothing matches and both ports stay 0.
        QByteArray line;
        while (!line.contains('\n') && process.waitForReadyRead(30000)) line += process.readLine();
        const auto m = QRegularExpression("pronto tcp=(\\d+) udp=(\\d+)").match(line);
        tcp = quint16(m.captured(1).toUInt());
        udp = quint16(m.captured(2).toUInt());
        session.fileName = "grande.xrz";
        // The session is described by hand instead of being listed from the dash, so name and size
        // must agree with the file written above.
        session.size = kSize;
    }
    // Waiting for the child to end comes before the members are destroyed, so its folder is not
    // removed while it still runs.
    ~Simulator() {
        process.terminate();
        process.waitForFinished();
    }
};

Simulator& simulator() {
    static Simulator& s = kept::keep(std::make_unique<Simulator>());
    return s;
}

template <class T>
T await(QCoro::Task<T>& task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The lambda captures nothing and takes references as parameters, which the coroutine keeps in
    // its own frame. They point to locals of await(), which stays here until done is set.
    auto settle = [](QCoro::Task<T>& t, std::optional<T>& v, std::exception_ptr& e,
                     bool& d) -> QCoro::Task<> {
        try {
            v.emplace(co_await t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    };
    auto settling = settle(task, value, error, done);
    // Waiting for events blocks while none arrive; the timer wakes the loop every 50 ms so that
    // done is looked at again.
    QTimer tick;
    tick.start(50);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

void BM_DashDownload(benchmark::State& state) {
    Simulator& sim = simulator();
    AiMDashClient client(DevDash::clientConfig(DevDash::Target{"127.0.0.1", sim.tcp, sim.udp}));
    double peak = 0, growth = 0;
    for (auto _ : state) {
        // The base is read before the peak is reset, and the growth is the peak minus this base:
        // 60 MiB before and 68 MiB at the peak count as 8. The counters keep the largest value of
        // all runs, not a mean.
        const double base = statusMiB("VmRSS:");
        resetPeak();
        auto task = client.download(sim.session, {});
        const QString path = await(task);
        const double high = statusMiB("VmHWM:");
        peak = std::max(peak, high);
        growth = std::max(growth, high - base);
        // Checking and deleting are untimed. The file is removed so that the next run does not
        // meet a finished download.
        state.PauseTiming();
        if (QFileInfo(path).size() != kSize) state.SkipWithError("tamanho errado");
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    state.counters["pico_rss_MiB"] = peak;
    state.counters["acima_da_base_MiB"] = growth;
}

void BM_PlainTcpCopy(benchmark::State& state) {
    static const QByteArray bytes = payload();
    QTemporaryDir dir;
    const QByteArray target = QFile::encodeName(dir.filePath("copia"));
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind picks a free one and getsockname writes it back into the same
        // structure, which connect then uses.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        ::listen(listener, 1);
        // The socket is already listening, so the connection can be queued before this thread
        // reaches accept. Closing the sender's socket is what ends the receiving loop, where recv
        // then returns 0.
        std::thread sender([listener] {
            const int s = ::accept(listener, nullptr, nullptr);
            const char* p = bytes.constData();
            qint64 left = bytes.size();
            while (left > 0) {
                // send may take fewer bytes than offered, so pointer and remainder advance by what
                // it reports.
                const ssize_t n = ::send(s, p, size_t(std::min<qint64>(left, 65472)), 0);
                if (n <= 0) break;
                p += n;
                left -= n;
            }
            ::close(s);
        });
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> buffer(131072);
        qint64 got = 0;
        for (;;) {
            const ssize_t n = ::recv(c, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            got += n;
            [[maybe_unused]] const ssize_t w = ::write(out, buffer.data(), size_t(n));
        }
        ::close(out);
        ::close(c);
        sender.join();
        ::close(listener);
        if (got != kSize) state.SkipWithError("cópia incompleta");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

// Real time is used because much of the work happens in another process or thread, which this
// thread's CPU time would leave out.
BENCHMARK(BM_DashDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlainTcpCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("com.zavora.*.debug=false\ncom.zavora.protocol.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kept::release();
    return 0;
}
