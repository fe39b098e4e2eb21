// Measuring in a fresh process. What a user feels on the first large call of a program is mostly
// fresh memory: every page of a new reply or sample array is faulted in on first touch, and a warm
// benchmark loop that reuses the same freed blocks never sees that. `spawn` runs a named job in a
// new process (this same program, exec'd again), which times only its own work and reports it
// with the peak resident memory during that work (the peak is reset just before it starts, so it
// counts what the work touched plus what was already resident, such as its input).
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

inline double peak_mib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

struct Result {
    double seconds = 0;
    double peak_mib = 0;
};

// When argv asks for a job, runs it, prints "seconds peak_mib" and exits.
inline void child_main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--fresh-job") != 0) return;
    auto it = jobs().find(argv[2]);
    if (it == jobs().end()) std::_Exit(3);
    std::vector<std::string> args(argv + 3, argv + argc);
    const double s = it->second(args);
    std::printf("%.9f %.3f\n", s, peak_mib());
    std::fflush(stdout);
    std::_Exit(0);
}

// For the job: reset the peak, then time from here.
inline std::chrono::steady_clock::time_point start() {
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
    in >> r.seconds >> r.peak_mib;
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

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
}

}  // namespace fresh
