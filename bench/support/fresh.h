// Measuring in a fresh process. What a user feels on the first large call of a program is mostly
// fresh memory: every page of a new reply or sample array is faulted in on first touch, and a warm
// benchmark loop that reuses the same freed blocks never sees that. `spawn` runs a named job in a
// new process (this same program, exec'd again), which times only its own work and reports it
// with the peak resident memory during that work (the peak is reset just before it starts, so it
// counts what the work touched plus what was already resident, such as its input), what was
// resident when it started, and how much of the program's own files (its code and libraries) the
// work mapped in: pages a fresh process faults in on first use, shared and clean, which a program
// that has run the same code before already holds.
//
// A benchmark program that uses jobs calls `fresh::child_main(argc, argv)` first thing in main, or
// makes its main `return fresh::main(argc, argv);` (the child, then Google Benchmark's run).
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fresh {

// A job gets its arguments and returns the seconds of its timed work; it calls `start()` right
// before that work.
using Job = std::function<double(const std::vector<std::string>&)>;

inline std::map<std::string, Job>& jobs() {
    static std::map<std::string, Job> j;
    return j;
}

struct Register {
    Register(const char* name, Job job) { jobs()[name] = std::move(job); }
};

// Resets the peak resident size to the current one (Linux: clear_refs 5).
inline void reset_peak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// A field of /proc/self/status ("VmHWM:", "VmRSS:", "RssFile:"), in MiB.
inline double status_mib(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(f, line)) {
        if (line.compare(0, n, field) == 0) return std::atof(line.c_str() + n) / 1024.0;
    }
    return 0;
}

inline double peak_mib() { return status_mib("VmHWM:"); }

struct Result {
    double seconds = 0;
    double peak_mib = 0;
    double start_mib = 0;   // resident when the work started
    double mapped_mib = 0;  // the program's files mapped in by the work
};

// What was resident when the job's work started, and how much of it was mapped from files.
struct Started {
    double rss = 0, file = 0;
};
inline Started& started() {
    static Started s;
    return s;
}

// When argv asks for a job, runs it, prints "seconds peak_mib" and exits.
inline void child_main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--fresh-job") != 0) return;
    auto it = jobs().find(argv[2]);
    if (it == jobs().end()) std::_Exit(3);
    std::vector<std::string> args(argv + 3, argv + argc);
    const double s = it->second(args);
    const double peak = peak_mib();
    std::printf("%.9f %.3f %.3f %.3f\n", s, peak, started().rss,
                status_mib("RssFile:") - started().file);
    std::fflush(stdout);
    std::_Exit(0);
}

// For the job: note what is resident, reset the peak, then time from here.
inline std::chrono::steady_clock::time_point start() {
    started() = Started{status_mib("VmRSS:"), status_mib("RssFile:")};
    reset_peak();
    return std::chrono::steady_clock::now();
}

inline Result spawn(const std::string& job, const std::vector<std::string>& args) {
    int fd[2];
    if (::pipe(fd) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd[1], 1);
        ::close(fd[0]);
        ::close(fd[1]);
        std::vector<std::string> all = {"/proc/self/exe", "--fresh-job", job};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        std::_Exit(4);
    }
    ::close(fd[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    std::istringstream in(out);
    in >> r.seconds >> r.peak_mib >> r.start_mib >> r.mapped_mib;
    return r;
}

// The whole main of a benchmark program with fresh jobs.
inline int main(int argc, char** argv) {
    child_main(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// This run's own folder under the temporary directory (TMPDIR, else /tmp), made at first use and
// removed with what is in it when the program ends: two runs at once never share a file.
class RunFolder {
public:
    RunFolder() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/velmora-bench-XXXXXX";
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~RunFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline const std::string& run_folder() {
    static const RunFolder folder;
    if (folder.path().empty()) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return folder.path();
}

// `bytes` as the file `name` in this run's folder; its path.
inline std::string temp_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string path = run_folder() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The file as the request of an operation that takes bytes (u32 length, then the file), read
// straight into it: a job that holds nothing else holds the file once.
inline std::vector<std::uint8_t> read_request(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::size_t>(f.tellg());
    f.seekg(0);
    std::vector<std::uint8_t> req(4 + size);
    const auto n = static_cast<std::uint32_t>(size);
    std::memcpy(req.data(), &n, 4);
    f.read(reinterpret_cast<char*>(req.data() + 4), static_cast<std::streamsize>(size));
    return req;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
}

}  // namespace fresh
