// The live backend (Qt Bluetooth over BlueZ's D-Bus API) against a fake BlueZ: a private bus of
// our own (dbus-daemon) given to this process as its system bus, python3-dbusmock's bluez5
// template extended with an Alfano logger's GATT objects (fake_bluez.py), and
// BLUETOOTH_FORCE_DBUS_LE_VERSION so that Qt talks GATT over D-Bus instead of raw sockets.
//
// The waits here are for another process's answers on the bus (QTest::qWaitFor, capped); the
// link's own deadlines run on a FakeClock that never moves, so no time-out can fire. Where the
// machine lacks dbus-daemon or dbusmock, or Qt does not take the fake adapter, the tests are
// skipped with the reason.
#include <gtest/gtest.h>

#include <QBluetoothLocalDevice>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "../qt_print.h"
#include "PrivateBus.h"
#include "ScopedTmpDir.h"
#include "alfano/AlfanoFile.h"
#include "alfano/QtBleBackend.h"
#include "link_rig.h"
#include "support/MemoryPasswordStore.h"

using namespace rig;
using Command = AlfanoProtocol::Command;

namespace {

const QString kAddress = QStringLiteral("00:A0:50:00:1A:2B");
const QString kName = QStringLiteral("ALFANO-1A2B");

// The logger the fake BlueZ serves: the simulated logger's memory, block by block.
std::shared_ptr<SimulatedAlfanoLogger> image() {
    SimulatedAlfanoLogger::Config c = loggerConfig(kName, 1);
    c.id = kAddress;
    c.serial = QByteArray("00001A2B");
    return std::make_shared<SimulatedAlfanoLogger>(c);
}

QJsonObject imageJson(const SimulatedAlfanoLogger& l) {
    QJsonObject blocks;
    blocks.insert(QStringLiteral("15"), QString::fromLatin1(l.block(15).toHex()));
    QJsonArray memory;
    for (const auto& s : l.sessions()) {
        blocks.insert(QString::number(s.block), QString::fromLatin1(l.block(s.block).toHex()));
        memory.append(QJsonArray{s.lapTable, QString::fromLatin1(s.sectors.toHex())});
        memory.append(QJsonArray{s.start, QString::fromLatin1(s.data.toHex())});
    }
    return QJsonObject{{QStringLiteral("address"), kAddress},
                       {QStringLiteral("name"), kName},
                       {QStringLiteral("serial"), QStringLiteral("00001A2B")},
                       {QStringLiteral("pin"), QString(AlfanoProtocol::defaultPin)},
                       {QStringLiteral("blocks"), blocks},
                       {QStringLiteral("memory"), memory}};
}

// The private bus and the fake BlueZ on it, once per test program.
class FakeBlueZ {
public:
    static FakeBlueZ& get() {
        static FakeBlueZ instance;
        return instance;
    }
    const QString& skipReason() const { return m_skip; }

    // Calls a method of the mock (org.bluez on the private bus); empty when it answered, else
    // the error.
    QString call(const QString& path, const QString& interface, const QString& method,
                 const QVariantList& args) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path, interface, method);
        m.setArguments(args);
        const QDBusMessage reply = m_bus.connection().call(m, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
    }

private:
    FakeBlueZ() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            m_skip = QStringLiteral("dbus-daemon não instalado");
            return;
        }
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) != 0) {
            m_skip = QStringLiteral("python3-dbusmock não instalado");
            return;
        }
        if (!m_bus.isUp()) {
            m_skip = QStringLiteral("o barramento D-Bus privado não iniciou: ") + m_bus.error();
            return;
        }
        // This process's "system bus" is the private one from now on (before Qt first uses it).
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address().toUtf8());
        qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", "5.64");

        const QString imagePath = m_dir.filePath(QStringLiteral("alfano.json"));
        QFile f(imagePath);
        f.open(QIODevice::WriteOnly);
        f.write(
            QJsonDocument(QJsonObject{{QStringLiteral("loggers"), QJsonArray{imageJson(*image())}}})
                .toJson());
        f.close();
        const bool started = m_bus.startMock(
            {QStringLiteral("--system"), QStringLiteral("--template"),
             QStringLiteral(VELMORA_SOURCE_DIR "/tests/app/alfano/fake_bluez.py"),
             QStringLiteral("--parameters"),
             QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("image"), imagePath}})
                                   .toJson(QJsonDocument::Compact))},
            QStringLiteral("org.bluez"));
        if (!started) {
            m_skip = QStringLiteral("o dbusmock não iniciou: ") + m_bus.error();
            return;
        }
        // Ready once the adapter answers on the bus.
        const bool up = QTest::qWaitFor(
            [&] {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    QStringLiteral("org.bluez"), QStringLiteral("/org/bluez/hci0"),
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
                call << QStringLiteral("org.bluez.Adapter1") << QStringLiteral("Powered");
                return m_bus.connection().call(call, QDBus::Block, 2000).type() ==
                       QDBusMessage::ReplyMessage;
            },
            20000);
        if (!up) {
            m_skip = QStringLiteral("o BlueZ falso não apareceu no barramento");
            return;
        }
    }

    QTemporaryDir m_dir;
    velmora_test::PrivateBus m_bus;
    QString m_skip;
};

// Records what the backend reports.
struct Spy : BleEvents {
    QList<BlePower> power;
    QList<BlePeripheral> found;
    QStringList link;  // "up", "failed", "down", "ready", "uartFailed"
    std::optional<std::optional<QByteArray>> serial;
    QList<bool> writes;
    QByteArray bytes;

    void powerChanged(BlePower s) override { power << s; }
    void discovered(const BlePeripheral& p) override { found << p; }
    void linkUp(const QString&) override { link << QStringLiteral("up"); }
    void linkFailed(const QString&) override { link << QStringLiteral("failed"); }
    void linkDown(const QString&) override { link << QStringLiteral("down"); }
    void uartReady(const QString&) override { link << QStringLiteral("ready"); }
    void uartFailed(const QString&) override { link << QStringLiteral("uartFailed"); }
    void serialRead(const QString&, const std::optional<QByteArray>& v) override { serial = v; }
    void written(const QString&, bool ok) override { writes << ok; }
    void notified(const QString&, const QByteArray& b) override { bytes += b; }
};

class LiveBlueZ : public ::testing::Test {
protected:
    void SetUp() override {
        const QString reason = FakeBlueZ::get().skipReason();
        if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
        if (!QBluetoothLocalDevice().isValid())
            GTEST_SKIP() << "o Qt Bluetooth não aceitou o adaptador do BlueZ falso";
    }
};

}  // namespace

TEST_F(LiveBlueZ, TheBackendFindsConnectsAndExchangesFrames) {
    FakeClock clock;
    BleQueue queue(clock, BleQueue::Mode::callerThread);
    Spy spy;
    QtBleBackend backend(queue);
    backend.setEvents(&spy);
    EXPECT_EQ(backend.power(), BlePower::poweredOn);

    backend.startScan();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(spy.found.cbegin(), spy.found.cend(),
                               [](const BlePeripheral& p) { return p.id == kAddress; });
        },
        20000))
        << "the logger was not found";
    backend.stopScan();
    const auto logger = std::find_if(spy.found.cbegin(), spy.found.cend(),
                                     [](const BlePeripheral& p) { return p.id == kAddress; });
    EXPECT_EQ(logger->name, kName);

    backend.connectPeripheral(kAddress);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return spy.link.contains(QStringLiteral("ready")) && spy.serial.has_value(); },
        20000))
        << spy.link.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(spy.link.first(), QStringLiteral("up"));
    EXPECT_TRUE(backend.isConnected(kAddress));
    EXPECT_EQ(*spy.serial, QByteArray("00001A2B"));

    // The frames go out whole; the replies come back in notifications of 20 bytes at most.
    backend.write(kAddress, AlfanoProtocol::frame(Command::open(AlfanoProtocol::defaultPin)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.bytes.size() >= 1; }, 20000));
    EXPECT_EQ(spy.bytes, QByteArray(1, '\xFF'));
    spy.bytes.clear();
    backend.write(kAddress, AlfanoProtocol::frame(Command::block(15)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.bytes.size() >= 129; }, 20000));
    EXPECT_EQ(AlfanoProtocol::blockPayload(spy.bytes), image()->block(15));
    EXPECT_FALSE(spy.writes.contains(false));

    backend.cancelConnection(kAddress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.link.contains(QStringLiteral("down")); }, 20000));
    EXPECT_FALSE(backend.isConnected(kAddress));
}

TEST_F(LiveBlueZ, TheClientDownloadsThroughTheCentralOnItsOwnThread) {
    FakeClock clock;  // never advanced: no deadline of the link can fire
    AlfanoBluetooth ble([](BleQueue& q) { return std::make_unique<QtBleBackend>(q); }, clock,
                        BleQueue::Mode::ownThread);
    const auto expected = image();
    AlfanoClient client(kAddress, kName, std::make_shared<MemoryPasswordStore>(), {}, ble);

    auto wait = [](auto& out) { return QTest::qWaitFor([&] { return out->done; }, 60000); };
    auto info = start(client.deviceInfo());
    ASSERT_TRUE(wait(info));
    ASSERT_FALSE(info->error);
    EXPECT_EQ(info->value->serial, 0x1A2Bu);

    auto rows = start(client.listSessions());
    ASSERT_TRUE(wait(rows));
    ASSERT_FALSE(rows->error);
    ASSERT_EQ(rows->value->size(), 1);

    velmora_test::ScopedTmpDir tmp;
    auto path = start(client.download(rows->value->first(), {}));
    ASSERT_TRUE(wait(path));
    ASSERT_FALSE(path->error);
    QFile f(*path->value);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto stored = expected->sessions().first();
    EXPECT_EQ(f.readAll(), AlfanoFile::encode(stored.entry, stored.sectors, stored.data));
    client.close();
}

TEST_F(LiveBlueZ, TheBackendFollowsTheAdapterAndTheLoggerLeaving) {
    FakeClock clock;
    BleQueue queue(clock, BleQueue::Mode::callerThread);
    Spy spy;
    QtBleBackend backend(queue);
    backend.setEvents(&spy);
    FakeBlueZ& bluez = FakeBlueZ::get();
    const QString adapter = QStringLiteral("/org/bluez/hci0");
    auto powered = [&](bool on) {
        QVariantMap props{{QStringLiteral("Powered"), on}};
        return bluez.call(adapter, QStringLiteral("org.freedesktop.DBus.Mock"),
                          QStringLiteral("UpdateProperties"),
                          {QStringLiteral("org.bluez.Adapter1"), props});
    };

    // The logger drops the link on its own.
    backend.connectPeripheral(kAddress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.link.contains(QStringLiteral("ready")); }, 20000));
    ASSERT_EQ(bluez.call(QStringLiteral("/"), QStringLiteral("org.bluez.Mock"),
                         QStringLiteral("DisconnectDevice"), {QStringLiteral("hci0"), kAddress}),
              QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.link.contains(QStringLiteral("down")); }, 20000))
        << spy.link.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(backend.isConnected(kAddress));

    // The adapter is switched off and on again.
    EXPECT_EQ(backend.power(), BlePower::poweredOn);
    ASSERT_EQ(powered(false), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.power.contains(BlePower::poweredOff); }, 20000));
    EXPECT_EQ(backend.power(), BlePower::poweredOff);
    ASSERT_EQ(powered(true), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.power.endsWith(BlePower::poweredOn); }, 20000));
    EXPECT_EQ(backend.power(), BlePower::poweredOn);
}

// Which of the two is missing when Qt finds no adapter: BlueZ on the bus (the fake one here) means
// the computer has no adapter; a bus without it means the Bluetooth service is not running.
TEST(LiveBlueZPresence, NoAdapterAndNoServiceAreToldApart) {
    EXPECT_EQ(QtBleBackend::withoutAdapter(true), BlePower::unsupported);
    EXPECT_EQ(QtBleBackend::withoutAdapter(false), BlePower::serviceMissing);
    velmora_test::PrivateBus empty;
    if (!empty.isUp()) GTEST_SKIP() << empty.error().toStdString();
    EXPECT_FALSE(QtBleBackend::bluezRunning(empty.connection()));
    const QString reason = FakeBlueZ::get().skipReason();
    if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
    EXPECT_TRUE(QtBleBackend::bluezRunning(QDBusConnection::systemBus()));
}
