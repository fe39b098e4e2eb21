// A simulated AiM dash entirely in memory, for demo mode and the staged downloads screens: it
// reports its identity, lists its sample sessions and "downloads" one by copying the session's
// stored-zlib bytes into a temporary file, paced by an optional delay per chunk (on the injected
// clock). Scripting operations make it record, fail the next downloads, fail its greeting or gain
// a session. All state sits behind one lock held only for short reads and updates, so any task or
// thread may call it and chunk delays never block other calls.
#pragma once

#include <QList>
#include <mutex>

#include "dash/MockDashData.h"
#include "devices/DashClient.h"
#include "devices/LapTimeSource.h"
#include "support/Clock.h"

namespace zavora {

class MockDashClient final : public DashClient, public LapTimeSource {
public:
    MockDashClient(DeviceInfo info, QList<MockSessionSpec> sessions, bool recording,
                   double chunkDelay, Clock& clock = Clock::system());

    // The next `count` download attempts fail with connectionClosed (replaces, does not add).
    void failNextDownloads(qint64 count);
    void setRecording(bool recording);
    // Listed first from now on.
    void addSession(MockSessionSpec spec);
    void setHelloFails(bool fails);

    QCoro::Task<DeviceInfo> deviceInfo(std::stop_token stop = {}) override;
    QCoro::Task<QList<DashSession>> listSessions(std::stop_token stop = {}) override;
    QCoro::Task<bool> isRecording(std::stop_token stop = {}) override;
    QCoro::Task<QString> download(DashSession session, Progress progress,
                                  std::stop_token stop = {}) override;

    std::optional<QList<qint64>> lapTimesMs(const DashSession& session,
                                            const std::optional<QString>& xrk) const override;

private:
    mutable std::mutex m_lock;
    DeviceInfo m_info;
    QList<MockSessionSpec> m_specs;
    bool m_recording;
    qint64 m_failuresRemaining = 0;
    bool m_helloFails = false;
    const double m_chunkDelay;
    Clock& m_clock;
};

}  // namespace zavora
