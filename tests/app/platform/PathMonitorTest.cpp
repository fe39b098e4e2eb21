// The network path monitor against the test's NetworkManager: the state found at start is no
// change, each later change of the overall state, the primary connection or a Wi-Fi device's
// access point is reported once however many signals NetworkManager sends for it, and a "change"
// to the same value is none.
#include <gtest/gtest.h>

#include <QDBusObjectPath>

#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/NetworkManagerPathMonitor.h"

using namespace platform_test;
using zavora::NetworkManagerPathMonitor;

namespace {

const QString managerService = QStringLiteral("org.freedesktop.NetworkManager");
const QString mockRoot = QStringLiteral("/org/freedesktop");

// Lets signals that are still on their way arrive before a count is read.
void settle() { QTest::qWait(200); }

}  // namespace

TEST(NetworkManagerPathMonitor, ReportsEachChangeOnceAndNotTheStateAtStart) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp()) << qPrintable(bus.error());
    ASSERT_TRUE(bus.startMock({QStringLiteral("--system"), QStringLiteral("-t"),
                               templatePath(QStringLiteral("fake_networkmanager.py"))},
                              managerService))
        << qPrintable(bus.error());
    auto control = [&](const QString& method, const QVariantList& args) {
        const QDBusMessage reply = bus.control(managerService, mockRoot, method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        return reply.arguments().value(0).toString();
    };
    const QString device = control(QStringLiteral("AddVelmoraWiFiDevice"),
                                   {QStringLiteral("wlan0"), QStringLiteral("done")});
    const QString ap = control(QStringLiteral("AddAccessPoint"),
                               {device, QStringLiteral("dash"), QStringLiteral("AiM-MYC6-1"),
                                QStringLiteral("00:11:22:33:44:55"), 2u, 2412u, 54000u,
                                QVariant::fromValue(uchar(70)), 0u});

    NetworkManagerPathMonitor monitor(bus.connection());
    int changes = 0;
    monitor.start([&] { ++changes; });
    ASSERT_TRUE(eventually([&] { return monitor.isReady(); }));
    settle();
    EXPECT_EQ(changes, 0) << "the state found at start was reported";

    // The template sends three signals for a state change: two property changes and StateChanged.
    control(QStringLiteral("SetGlobalConnectionState"), {50u});
    ASSERT_TRUE(eventually([&] { return changes >= 1; }));
    settle();
    EXPECT_EQ(changes, 1);

    control(QStringLiteral("SetPrimaryConnection"),
            {QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/9")});
    ASSERT_TRUE(eventually([&] { return changes >= 2; }));

    // The same state again is no change; the access point hop after it is one.
    control(QStringLiteral("SetGlobalConnectionState"), {50u});
    control(QStringLiteral("SetActiveAccessPoint"), {device, ap});
    ASSERT_TRUE(eventually([&] { return changes >= 3; }));
    settle();
    EXPECT_EQ(changes, 3);

    monitor.stop();
    control(QStringLiteral("SetGlobalConnectionState"), {70u});
    settle();
    EXPECT_EQ(changes, 3) << "reported after stop";
}

TEST(NetworkManagerPathMonitor, WithoutNetworkManagerOrABusNothingIsReported) {
    PrivateBus empty;
    ASSERT_TRUE(empty.isUp()) << qPrintable(empty.error());
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/velmora-no-bus-2"),
                                      QStringLiteral("velmora-no-bus-2"));
    for (const QDBusConnection& connection : {empty.connection(), none}) {
        NetworkManagerPathMonitor monitor(connection);
        int changes = 0;
        monitor.start([&] { ++changes; });
        settle();
        EXPECT_FALSE(monitor.isReady());
        EXPECT_EQ(changes, 0);
        monitor.stop();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("velmora-no-bus-2"));
}
