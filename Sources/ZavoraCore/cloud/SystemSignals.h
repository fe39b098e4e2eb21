// The three outside events that make the sync driver act early: the network becoming usable or
// not, the computer waking from sleep, and the application becoming active. Each is a small source
// object with a live implementation and a fake one that tests drive by hand. Sources report on the
// GUI thread; `start` begins reporting and `stop` ends it (both may be called again).
//
// Live sources, none of which blocks or fails when its service is missing (a CI machine without a
// system bus, logind or network backend simply never reports):
//   LiveNetworkReachability  Qt's network information (NetworkManager backend on Linux), read
//                            with the route to the backend (platform/BackendRoute.h): a network
//                            that reaches the backend is usable even where the monitor says
//                            disconnected. Reports the current state once after `start`, then
//                            each change; an unknown state is not reported.
//   LogindWakeSignal         logind's PrepareForSleep(false) on the system bus (or the bus given).
//   LiveActivationSignal     QGuiApplication::applicationStateChanged to Qt::ApplicationActive.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <memory>

namespace zavora {

// What the three sources share: `start` begins reporting, `stop` ends it.
class EventSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class NetworkReachability : public EventSource {
    Q_OBJECT
public:
    using EventSource::EventSource;
signals:
    void reported(bool online);
};

class WakeSignal : public EventSource {
    Q_OBJECT
public:
    using EventSource::EventSource;
signals:
    void woke();
};

class ActivationSignal : public EventSource {
    Q_OBJECT
public:
    using EventSource::EventSource;
signals:
    void activated();
};

// ---- live ----

class LiveNetworkReachability final : public NetworkReachability {
    Q_OBJECT
public:
    // `backendHost`: the host of the backend's address.
    explicit LiveNetworkReachability(QString backendHost = {}, QObject* parent = nullptr)
        : NetworkReachability(parent), m_host(std::move(backendHost)) {}
    void start() override;
    void stop() override;

private:
    QString m_host;
    QMetaObject::Connection m_connection;
};

class LogindWakeSignal final : public WakeSignal {
    Q_OBJECT
public:
    explicit LogindWakeSignal(QDBusConnection bus = QDBusConnection::systemBus(),
                              QObject* parent = nullptr);
    ~LogindWakeSignal() override;
    void start() override;
    void stop() override;

private:
    class Manager;
    QDBusConnection m_bus;
    std::unique_ptr<Manager> m_manager;
};

class LiveActivationSignal final : public ActivationSignal {
    Q_OBJECT
public:
    using ActivationSignal::ActivationSignal;
    void start() override;
    void stop() override;

private:
    QMetaObject::Connection m_connection;
};

// ---- fakes ----

// The fakes' common part: counts its starts, and a stopped fake reports nothing.
template <class Source>
class FakeSource : public Source {
public:
    using Source::Source;
    void start() override {
        ++starts;
        running = true;
    }
    void stop() override { running = false; }
    int starts = 0;
    bool running = false;
};

class FakeNetworkReachability final : public FakeSource<NetworkReachability> {
    Q_OBJECT
public:
    using FakeSource::FakeSource;
    // Reports `online` when started.
    void report(bool online) {
        if (running) emit reported(online);
    }
};

class FakeWakeSignal final : public FakeSource<WakeSignal> {
    Q_OBJECT
public:
    using FakeSource::FakeSource;
    void wake() {
        if (running) emit woke();
    }
};

class FakeActivationSignal final : public FakeSource<ActivationSignal> {
    Q_OBJECT
public:
    using FakeSource::FakeSource;
    void activate() {
        if (running) emit activated();
    }
};

}  // namespace zavora
