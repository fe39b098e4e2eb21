// The private test bus and its mock services.
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTest>
#include <QUuid>

#include "TestProcess.h"

namespace velmora_test {

namespace {

// Starts a dbus-daemon on a socket in a temporary folder, reads the address it prints and opens a
// named client connection to it. startMock then runs a Python process against that same address
// and returns once the wanted name has an owner on the bus. control sends a blocking call over the
// named connection, and calls builds on it by decoding the JSON text in the reply. Failed steps of
// the set-up and of startMock leave their reason in m_error, and m_up turns true only when the
// constructor reaches its end.
QString python() {
    // The system interpreter: python-dbusmock is a Debian package, not a per-user install.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
               ? QStringLiteral("/usr/bin/python3")
               : QStringLiteral("python3");
}

}  // namespace

PrivateBus::PrivateBus() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // The socket `bus` sits beside bus.conf in the temporary folder. own="*" lets a mock claim
    // whatever name it is given.
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:path=%1</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(m_dir.filePath(QStringLiteral("bus")))
                   .toUtf8());
    // Closing flushes the buffered text, so the daemon finds a complete file when it starts.
    file.close();

    diesWithTheTest(m_daemon);
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon the direct child that m_daemon can stop; --print-address=1 sends
    // the address to standard output, read below.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    m_daemon.start();
    if (!m_daemon.waitForStarted(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    // Output can arrive in pieces, so this waits for a whole line, up to 10 seconds for each
    // piece.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(10000)) {
            m_error = QStringLiteral("dbus-daemon printed no address: ") +
                      QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // Qt keeps connections by name for the whole process; the UUID keeps two buses in one test
    // program apart.
    m_connectionName = QStringLiteral("velmora-test-") + QUuid::createUuid().toString();
    const QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!bus.isConnected()) {
        m_error = QStringLiteral("cannot connect to the private bus: ") + bus.lastError().message();
        return;
    }
    m_up = true;
}

PrivateBus::~PrivateBus() {
    // Mocks stop before the daemon they are connected to. After an early constructor failure the
    // list and the connection name are still empty.
    for (auto& mock : m_mocks) stopProcess(*mock);
    if (!m_connectionName.isEmpty()) QDBusConnection::disconnectFromBus(m_connectionName);
    stopProcess(m_daemon);
}

QDBusConnection PrivateBus::connection() const { return QDBusConnection(m_connectionName); }

bool PrivateBus::startMock(const QStringList& arguments, const QString& busName) {
    // Leaves m_error alone, so the constructor's reason remains readable.
    if (!m_up) return false;
    auto mock = std::make_unique<QProcess>();
    diesWithTheTest(*mock);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    mock->setProcessEnvironment(env);
    mock->setProgram(python());
    mock->setArguments(QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    // Numbered by the mocks kept so far: the first writes mock-0.err and mock-0.log, the second
    // mock-1.
    const QString errors = m_dir.filePath(QStringLiteral("mock-%1.err").arg(m_mocks.size()));
    mock->setStandardOutputFile(m_dir.filePath(QStringLiteral("mock-%1.log").arg(m_mocks.size())));
    mock->setStandardErrorFile(errors);
    mock->start();
    if (!mock->waitForStarted(10000)) {
        m_error = QStringLiteral("dbusmock did not start: ") + mock->errorString();
        return false;
    }
    QProcess* started = mock.get();
    // Stored before the wait, so the destructor also stops a mock that never takes its name.
    // `started` stays valid because only ownership moves.
    m_mocks.push_back(std::move(mock));
    QDBusConnectionInterface* names = connection().interface();
    const bool owned = QTest::qWaitFor(
        [&] {
            // A mock that exits ends the wait at once instead of using up the 20 seconds.
            return started->state() != QProcess::Running || names->isServiceRegistered(busName);
        },
        20000);
    // `owned` is also true when the process merely exited, so the name is checked again.
    if (!owned || !names->isServiceRegistered(busName)) {
        QFile err(errors);
        err.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("dbusmock did not take ") + busName + QStringLiteral(": ") +
                  QString::fromLocal8Bit(err.readAll());
        return false;
    }
    return true;
}

QDBusMessage PrivateBus::control(const QString& service, const QString& path, const QString& method,
                                 const QVariantList& args) const {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Mock"), method);
    call.setArguments(args);
    return connection().call(call, QDBus::Block, 10000);
}

QJsonArray PrivateBus::calls(const QString& service, const QString& mockPath, const QString& path,
                             const QString& method) const {
    const QDBusMessage reply =
        control(service, mockPath, QStringLiteral("CallsJson"), {path, method});
    // A reply without a JSON array, such as an error, gives an empty array, just like no calls.
    return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
}

}  // namespace velmora_test
