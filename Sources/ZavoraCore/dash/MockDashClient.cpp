// The in-memory dash. Sessions are found by their key (name, date, time and size, the text of
// DashSession::id); the download writes the whole file at the end in one write, into a temporary
// file created exclusively with mode 0600, and never leaves one behind on failure.
#include "dash/MockDashClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "dash/AiMDashClient.h"
#include "devices/DashError.h"
#include "support/Cancelled.h"

namespace zavora {

// Answers the dash calls from one mutex-guarded state: the session specs, the recording and
// greeting flags and the number of failures still to serve. The scripting calls change that state;
// the coroutines copy what they need under the lock and release it before any suspension, so a
// change made during a download reaches only later calls. A download looks up its bytes, reports
// paced progress and only then touches the disk.
MockDashClient::MockDashClient(DeviceInfo info, QList<MockSessionSpec> sessions, bool recording,
                               double chunkDelay, Clock& clock)
    : m_info(std::move(info)),
      m_specs(std::move(sessions)),
      m_recording(recording),
      m_chunkDelay(chunkDelay),
      m_clock(clock) {}

void MockDashClient::failNextDownloads(qint64 count) {
    std::lock_guard guard(m_lock);
    m_failuresRemaining = count;
}

void MockDashClient::setRecording(bool recording) {
    std::lock_guard guard(m_lock);
    m_recording = recording;
}

void MockDashClient::addSession(MockSessionSpec spec) {
    std::lock_guard guard(m_lock);
    // Lookups by key take the first match, so a session added with an existing key hides the older
    // one.
    m_specs.prepend(std::move(spec));
}

void MockDashClient::setHelloFails(bool fails) {
    std::lock_guard guard(m_lock);
    m_helloFails = fails;
}

QCoro::Task<DeviceInfo> MockDashClient::deviceInfo(std::stop_token) {
    DeviceInfo info;
    {
        std::lock_guard guard(m_lock);
        // The edits below go to the copy, so m_info keeps its version and a failing greeting can
        // be switched off again.
        info = m_info;
        if (m_helloFails) {
            info.stcpVersion.reset();
        } else if (!info.stcpVersion) {
            info.stcpVersion = 9;
        }
    }
    co_return info;
}

QCoro::Task<QList<DashSession>> MockDashClient::listSessions(std::stop_token) {
    QList<DashSession> out;
    {
        std::lock_guard guard(m_lock);
        for (const MockSessionSpec& s : m_specs) out << s.session;
    }
    co_return out;
}

QCoro::Task<bool> MockDashClient::isRecording(std::stop_token) {
    bool recording;
    {
        std::lock_guard guard(m_lock);
        recording = m_recording;
    }
    co_return recording;
}

std::optional<QList<qint64>> MockDashClient::lapTimesMs(const DashSession& session,
                                                        const std::optional<QString>&) const {
    std::lock_guard guard(m_lock);
    const QString key = session.id();
    for (const MockSessionSpec& s : m_specs) {
        if (s.session.id() == key) return s.lapTimesMs;
    }
    return std::nullopt;
}

QCoro::Task<QString> MockDashClient::download(DashSession session, Progress progress,
                                              std::stop_token stop) {
    std::optional<QByteArray> payload;
    bool scriptedFailure = false;
    {
        std::lock_guard guard(m_lock);
        const QString key = session.id();
        for (const MockSessionSpec& s : m_specs) {
            if (s.session.id() == key) {
                // The byte array is implicitly shared, so this copy is cheap and stays valid after
                // the lock is released, even if the list changes.
                payload = s.xrz;
                break;
            }
        }
        scriptedFailure = m_failuresRemaining > 0;
        // Each attempt uses up one scripted failure, also one that ends as file not found, which
        // is checked first.
        if (scriptedFailure) --m_failuresRemaining;
    }
    if (!payload) throw DashError::fileNotFound(session.fileName);
    if (scriptedFailure) throw DashError::connectionClosed();

    const qint64 total = payload->size();
    const QString path = TempFiles::makePartURL(session.fileName);
    if (progress) progress(0, total);
    // With a delay, 20000 bytes are reported as 0, 8192, 16384 and 20000; the min below keeps the
    // last step at the total.
    const qint64 chunk = m_chunkDelay > 0 ? 8192 : 65472;
    for (qint64 start = 0; start < total; start += chunk) {
        if (m_chunkDelay > 0) {
            // A sleep that returns false was stopped; no file exists yet at this point, so
            // cancelling needs no cleanup.
            const bool slept = co_await m_clock.sleep(Clock::fromSeconds(m_chunkDelay), stop);
            if (!slept) throw Cancelled();
        }
        if (progress) progress(std::min(start + chunk, total), total);
    }

    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw DashError::connectionFailed(QStringLiteral("não foi possível criar ") + path);
    }
    const char* p = payload->constData();
    qint64 left = total;
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure too, since retrying it could loop forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    // Closing can report a write error that was held back, so its result decides success as well.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(native.constData());
        throw std::runtime_error(QStringLiteral("falha ao gravar %1").arg(path).toStdString());
    }
    co_return path;
}

}  // namespace zavora
