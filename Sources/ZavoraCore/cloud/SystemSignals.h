// The three outside events that make the sync driver act early: the network becoming usable or
// not, the computer waking from sleep, and the application becoming active. Each is a small source
// object with a live implementation and a fake one that tests drive by hand. Sources report on the
// GUI thread; `start` begins reporting and `stop` ends it (both may be called again).
//
// Live sources, none of which blocks or fails when its service is missing (a CI machine without a
// system bus, logind or network backend simply never reports):
//   LiveNetworkReachability  Qt's network information (NetworkManager backend on Linux); reports
//                            the current state once after `start`, then each change; an unknown
//                            state is not reported.
//   LogindWakeSignal         logind's PrepareForSleep(false) on the system bus (or the bus given).
//   LiveActivationSignal     QGuiApplication::applicationStateChanged to Qt::ApplicationActive.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <memory>

namespace zavora {

class NetworkReachability : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
signals:
    void reported(bool online);
};

class WakeSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
signals:
    void woke();
};

class ActivationSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
signals:
    void activated();
};

// ---- live ----

class LiveNetworkReachability final : public NetworkReachability {
    Q_OBJECT
public:
    using NetworkReachability::NetworkReachability;
    void start() override;
    void stop() override;

private:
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

class FakeNetworkReachability final : public NetworkReachability {
    Q_OBJECT
public:
    using NetworkReachability::NetworkReachability;
    void start() override {
        ++starts;
        running = true;
    }
    void stop() override { running = false; }
    // Reports `online` when started (a stopped source reports nothing).
    void report(bool online) {
        if (running) emit reported(online);
    }
    int starts = 0;
    bool running = false;
};

class FakeWakeSignal final : public WakeSignal {
    Q_OBJECT
public:
    using WakeSignal::WakeSignal;
    void start() override {
        ++starts;
        running = true;
    }
    void stop() override { running = false; }
    void wake() {
        if (running) emit woke();
    }
    int starts = 0;
    bool running = false;
};

class FakeActivationSignal final : public ActivationSignal {
    Q_OBJECT
public:
    using ActivationSignal::ActivationSignal;
    void start() override {
        ++starts;
        running = true;
    }
    void stop() override { running = false; }
    void activate() {
        if (running) emit activated();
    }
    int starts = 0;
    bool running = false;
};

}  // namespace zavora
