// Shared pieces of the dash link's tests: running a task to its end on the fake clock (its result
// then comes from Tasks.h), capturing log lines, a private temporary folder for .part files, and a
// scripted byte stream.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <optional>

#include "../qt_print.h"
#include "ScopedTmpDir.h"
#include "Tasks.h"
#include "dash/ByteStream.h"
#include "devices/DashError.h"
#include "support/Cancelled.h"
#include "support/Clock.h"

namespace zavora {
inline void PrintTo(const DashError& e, std::ostream* os) { *os << e.what(); }
}  // namespace zavora

namespace dash_test {

using namespace zavora;

// Runs the event loop and moves the fake clock from deadline to deadline until the task is done;
// gives the fake time that passed. Fails the test when the task waits on nothing.
template <class T>
double drive(FakeClock& clock, QCoro::Task<T>& task, double limitSeconds = 3600) {
    const auto start = clock.now();
    for (int turn = 0; turn < 100000; ++turn) {
        QCoreApplication::processEvents();
        if (task.isReady()) break;
        const auto next = clock.nextDeadline();
        if (!next) {
            clock.advance(Clock::Duration::zero());
            if (task.isReady()) break;
            ADD_FAILURE() << "the task waits on nothing";
            break;
        }
        if (Clock::toSeconds(clock.now() - start) > limitSeconds) {
            ADD_FAILURE() << "the task ran past " << limitSeconds << " s of fake time";
            break;
        }
        clock.advance(*next);
    }
    return Clock::toSeconds(clock.now() - start);
}

// The result of a task, its failure rethrown (Tasks.h): runs the event loop (real time) while the
// task is not done; a task still running after 30 s fails the test.
using velmora_test::result;

// The DashError a task failed with; fails the test when it succeeded or failed otherwise.
template <class T>
std::optional<DashError> failureOf(QCoro::Task<T>& task) {
    return velmora_test::failureOf<DashError>(task);
}

struct LogLine {
    QtMsgType type;
    QString category;
    QString text;
};

// Captures every com.zavora line logged while it lives.
class LogCapture {
public:
    LogCapture() {
        all().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("com.zavora.*=true"));
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        quiet();
    }
    // The program's default here: no debug lines, no protocol dumps.
    static void quiet() {
        QLoggingCategory::setFilterRules(
            QStringLiteral("com.zavora.*.debug=false\ncom.zavora.protocol.info=false"));
    }
    static QList<LogLine>& all() {
        static QList<LogLine> lines;
        return lines;
    }
    QStringList texts(QtMsgType type) const {
        QStringList out;
        for (const LogLine& l : all()) {
            if (l.type == type) out << l.text;
        }
        return out;
    }
    QStringList containing(const QString& piece) const {
        QStringList out;
        for (const LogLine& l : all()) {
            if (l.text.contains(piece)) out << l.text;
        }
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        all().append({type, QString::fromUtf8(context.category), text});
    }
    QtMessageHandler m_previous;
};

// TMPDIR and the user's cache folder pointed at fresh folders while it lives, so .part files can
// be counted wherever they land: a download's belong in the program's own download folder
// (TempDownloads), never in TMPDIR.
class PrivateTemp : public velmora_test::ScopedTmpDir {
public:
    QStringList partFiles() const {
        // The cache folder is made inside TMPDIR: one walk sees both.
        QStringList out;
        QDirIterator it(path(), {QStringLiteral("zavora-*.part")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        return out;
    }
    QStringList tmpFiles() const { return QDir(path()).entryList(QDir::Files | QDir::Hidden); }
    QString cache() const { return m_cache.path(); }

private:
    velmora_test::ScopedCacheDir m_cache;
};

// A stream that plays a script: pieces of bytes, failures, and silences that last until the
// reader's timeout on the clock (as a network stream's deadline does). After the script, silence.
class ScriptedStream final : public ByteStream {
public:
    struct Step {
        QByteArray bytes;
        std::optional<DashError> error;
        bool silence = false;
    };

    explicit ScriptedStream(Clock& clock) : m_clock(clock) {}

    void bytes(const QByteArray& b) { steps.push_back({b, std::nullopt, false}); }
    void error(const DashError& e) { steps.push_back({{}, e, false}); }
    void silence() { steps.push_back({{}, std::nullopt, true}); }

    QCoro::Task<void> send(QByteArray b, std::stop_token) override {
        sent << b;
        co_return;
    }
    QCoro::Task<QByteArray> receive(qint64 maxLength, double timeout,
                                    std::stop_token stop) override {
        timeouts << timeout;
        if (steps.empty() || steps.front().silence) {
            if (!steps.empty()) steps.pop_front();
            const bool elapsed = co_await m_clock.sleep(Clock::fromSeconds(timeout), stop);
            if (!elapsed) throw Cancelled();
            throw DashError::timeout();
        }
        Step& s = steps.front();
        if (s.error) {
            const DashError e = *s.error;
            steps.pop_front();
            throw e;
        }
        const QByteArray out = s.bytes.left(std::max<qint64>(maxLength, 1));
        s.bytes.remove(0, out.size());
        if (s.bytes.isEmpty()) steps.pop_front();
        co_return out;
    }
    void close() override { closed = true; }

    std::deque<Step> steps;
    QList<QByteArray> sent;
    QList<double> timeouts;
    bool closed = false;

private:
    Clock& m_clock;
};

}  // namespace dash_test
