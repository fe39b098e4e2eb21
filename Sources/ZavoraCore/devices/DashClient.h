// What every logger link offers the rest of the application: who the logger is, which sessions
// it holds, whether it is recording, and the download of one session. The downloads store keeps
// one client per known device (shared by the tasks that use it, hence an object with identity)
// and learns a client's extra abilities by asking whether it also implements SlowTransfer,
// ClosableClient or LapTimeSource (dynamic_cast).
//
// Every operation is a coroutine that fails by throwing: DashError for the AiM and simulated
// clients, the link's own error type (which implements DeviceGoneError) for the Alfano client.
// A client serialises access to its own link, so operations may be started from several tasks
// at once. A caller cancels an operation through its stop token; the client then ends promptly
// and fails.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <stop_token>

#include "devices/DashSession.h"
#include "devices/DeviceInfo.h"

namespace zavora {

class DashClient {
public:
    // Bytes received so far and the expected total. May be called from any thread; every call
    // is a sign that data is flowing.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    DashClient() = default;
    DashClient(const DashClient&) = delete;
    DashClient& operator=(const DashClient&) = delete;
    virtual ~DashClient();

    // Who the logger is, as far as the link knows.
    virtual QCoro::Task<DeviceInfo> deviceInfo(std::stop_token stop = {}) = 0;
    // The sessions on the logger, in the order the logger lists them.
    virtual QCoro::Task<QList<DashSession>> listSessions(std::stop_token stop = {}) = 0;
    // True while the logger records; links that cannot tell answer false.
    virtual QCoro::Task<bool> isRecording(std::stop_token stop = {}) = 0;
    // Fetches a session previously listed by this client into a temporary file and gives its
    // path; the file holds the session exactly as the logger delivered it and the caller takes
    // it over (moves it into the library or deletes it).
    virtual QCoro::Task<QString> download(DashSession session, Progress progress,
                                          std::stop_token stop = {}) = 0;
};

}  // namespace zavora
