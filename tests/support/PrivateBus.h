// A D-Bus bus of the test's own, with python-dbusmock services on it: a dbus-daemon started from a
// minimal configuration (no service activation, so a missing service is missing at once; only
// this user may connect) on a socket in a temporary folder, and mock services started as
// `python3 -m dbusmock` with that bus as their system and session bus. Everything goes with the
// test (TestProcess.h) and is stopped, by its own process id, when the object goes. Nothing here
// touches the machine's own buses: a test that wants the bus as its process's system or session
// bus sets the variable itself from `address()`.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>
#include <vector>

namespace velmora_test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    // False (with `error()` saying why) when the daemon could not be started.
    bool isUp() const { return m_up; }
    const QString& error() const { return m_error; }
    const QString& address() const { return m_address; }
    QDBusConnection connection() const;

    // Starts `python3 -m dbusmock <arguments>` and waits until it owns `busName`.
    bool startMock(const QStringList& arguments, const QString& busName);

    // A call on the mock's control interface (org.freedesktop.DBus.Mock), answered synchronously.
    QDBusMessage control(const QString& service, const QString& path, const QString& method,
                         const QVariantList& args = {}) const;
    // The calls `path` received of `method`, each as the list of its arguments (CallsJson).
    QJsonArray calls(const QString& service, const QString& mockPath, const QString& path,
                     const QString& method) const;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_mocks;
    QString m_address;
    QString m_connectionName;
    QString m_error;
    bool m_up = false;
};

}  // namespace velmora_test
