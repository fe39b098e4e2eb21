// A notifier for tests: answers permission requests with a scripted flag and records every
// request and notification in order instead of showing anything. Usable from any thread.
#pragma once

#include <QList>
#include <QString>
#include <mutex>

#include "platform/DownloadNotifier.h"

namespace zavora {

class RecordingNotifier final : public DownloadNotifier {
public:
    struct Notification {
        QString title;
        QString body;
        bool operator==(const Notification&) const = default;
    };

    explicit RecordingNotifier(bool authorized = true) : m_authorized(authorized) {}

    void setAuthorized(bool authorized);
    qint64 authorizationRequests() const;
    QList<Notification> notifications() const;

    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<> notify(QString title, QString body) override;

private:
    mutable std::mutex m_lock;
    bool m_authorized;
    qint64 m_requests = 0;
    QList<Notification> m_notifications;
};

}  // namespace zavora
