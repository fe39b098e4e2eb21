// What the tests of the downloads store, its automatic downloads and its screens share: running
// the event loop until a condition holds while a fake clock moves only when nothing else can
// (worker threads get real time), running a store coroutine to its end and keeping what it gave
// or threw, a library folder of the test's own (with a trash that records and a store over it on
// a fake clock), and the files below a folder. Header-only; for the programs that link the
// application's core.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "EventLoop.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "platform/RecordingDesktopFiles.h"
#include "support/Clock.h"

namespace velmora_test {

// Runs the event loop until `done`, moving the fake clock to its next deadline whenever nothing
// else is pending; worker threads get real time. False after `maxFake` fake seconds or 20 real
// seconds, and, when `idleRounds` is above 0, after that many rounds (about a millisecond each)
// with nothing at all left to wait for.
template <typename Done>
bool runUntil(zavora::FakeClock& clock, Done done, double maxFake = 3600, int idleRounds = 0) {
    QElapsedTimer real;
    real.start();
    double advanced = 0;
    int idle = 0;
    while (!done()) {
        spin();
        if (done()) break;
        if (real.elapsed() > 20000) return false;
        if (QThreadPool::globalInstance()->activeThreadCount() > 0) {
            QThread::msleep(1);
            continue;
        }
        spin();
        if (done()) break;
        const auto next = clock.nextDeadline();
        if (!next) {
            if (idleRounds > 0 && ++idle > idleRounds) return false;
            QThread::msleep(1);
            continue;
        }
        idle = 0;
        const double s = zavora::Clock::toSeconds(*next);
        if (advanced + s > maxFake) return false;
        advanced += s;
        clock.advance(*next);
    }
    return true;
}

// The same on real time only (loopback sockets): the event loop runs until `done` or `seconds`.
template <typename Done>
bool runReal(Done done, int seconds = 30) {
    QElapsedTimer real;
    real.start();
    while (!done() && real.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

namespace detail {
struct Nothing {};
// Awaits the task and keeps what it gave (QCoro's waitFor does not return for a finished task
// that failed). The references point into the caller, which outlives this.
template <typename T, typename Kept>
QCoro::Task<> keep(QCoro::Task<T>& task, std::optional<Kept>& value, std::exception_ptr& failure) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            value.emplace();
        } else {
            T v = co_await task;
            value.emplace(std::move(v));
        }
    } catch (...) {
        failure = std::current_exception();
    }
}
}  // namespace detail

// Runs the task to its end on the fake clock (see runUntil); its value, or what it threw.
template <typename T>
T drive(zavora::FakeClock& clock, QCoro::Task<T>& task, double maxFake = 3600,
        int idleRounds = 0) {
    using Kept = std::conditional_t<std::is_void_v<T>, detail::Nothing, T>;
    std::optional<Kept> value;
    std::exception_ptr failure;
    QCoro::Task<> keeping = detail::keep<T, Kept>(task, value, failure);
    const bool finished = runUntil(
        clock, [&] { return keeping.isReady(); }, maxFake, idleRounds);
    EXPECT_TRUE(finished) << "a store operation did not end";
    if (!finished) throw std::runtime_error("operation did not end");
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

template <typename T>
T drive(zavora::FakeClock& clock, QCoro::Task<T>&& task, double maxFake = 3600,
        int idleRounds = 0) {
    QCoro::Task<T> t = std::move(task);
    return drive(clock, t, maxFake, idleRounds);
}

// Every file below a folder (hidden ones too), relative to it, sorted.
inline QStringList filesBelow(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Declared before a test's stores and the screens over them: once they are gone at the end of the
// test, the work their teardown stopped is let end (DownloadsStore::endStoppedWork), so nothing
// of theirs is left parked, and allocated, when the test program exits.
struct StoppedWorkEnds {
    StoppedWorkEnds() = default;
    StoppedWorkEnds(const StoppedWorkEnds&) = delete;
    StoppedWorkEnds& operator=(const StoppedWorkEnds&) = delete;
    ~StoppedWorkEnds() { zavora::DownloadsStore::endStoppedWork(); }
};

// A folder of the test's own with the library root "Zavora" in it and a trash that records; the
// library's record database is closed when it goes.
struct LibraryFolder {
    QTemporaryDir dir;
    QString root;
    std::shared_ptr<zavora::RecordingDesktopFiles> trash;

    LibraryFolder()
        : root(dir.path() + QStringLiteral("/Zavora")),
          trash(std::make_shared<zavora::RecordingDesktopFiles>(dir.path() +
                                                                QStringLiteral("/.lixeira"))) {
        QDir().mkpath(root);
    }
    ~LibraryFolder() { zavora::LocalDatabase::close(root); }
    // Closes the record database of the folder (as when the program ends).
    void close() { zavora::LocalDatabase::close(root); }
};

// A library folder, a fake clock, and a store over them.
struct Library : LibraryFolder {
    zavora::FakeClock clock;

    std::unique_ptr<zavora::DownloadsStore> open(
        zavora::DownloadsStore::Clients clients = {},
        std::optional<std::shared_ptr<zavora::LibraryBank>> bank = {}) {
        zavora::DownloadsStore::Options o;
        o.clock = &clock;
        o.bank = bank;
        o.desktopFiles = trash;
        return std::make_unique<zavora::DownloadsStore>(zavora::SessionStorage(root),
                                                        std::move(clients), o, nullptr);
    }
};

}  // namespace velmora_test
