// The live sources of outside events: without a system bus they start and stop at once and say
// nothing; logind's PrepareForSleep(false), sent by a fake logind on a private bus this test
// starts (PrivateBus.h), reads as waking (PrepareForSleep(true), going to sleep, does not).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "PrivateBus.h"
#include "Support.h"
#include "cloud/SystemSignals.h"

using namespace zavora;

TEST(SystemSignals, LiveSourcesStartAndStopAtOnceWithoutASystemBus) {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmora-sem-barramento");
    QElapsedTimer timer;
    timer.start();
    LogindWakeSignal wake(QDBusConnection::systemBus());
    LiveNetworkReachability network;
    LiveActivationSignal active;
    QSignalSpy woke(&wake, &WakeSignal::woke);
    QSignalSpy reported(&network, &NetworkReachability::reported);
    for (int i = 0; i < 2; ++i) {
        wake.start();
        network.start();
        active.start();
        QTest::qWait(20);
        wake.stop();
        network.stop();
        active.stop();
    }
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(woke.count(), 0);
    // Whatever the network backend (none on most test machines), nothing comes after stop().
    const int before = reported.count();
    QTest::qWait(20);
    EXPECT_EQ(reported.count(), before);
}

TEST(SystemSignals, LogindWakingFromSleepIsAWake) {
    velmora_test::PrivateBus bus;
    if (!bus.isUp()) GTEST_SKIP() << bus.error().toStdString();
    QDBusConnection watcher = bus.connection();
    QDBusConnection logind = QDBusConnection::connectToBus(bus.address(), "velmora-teste-logind");
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));

    LogindWakeSignal wake(watcher);
    QSignalSpy woke(&wake, &WakeSignal::woke);
    wake.start();
    auto send = [&](bool start) {
        QDBusMessage m = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        m << start;
        ASSERT_TRUE(logind.send(m));
    };
    send(true);
    QTest::qWait(200);
    EXPECT_EQ(woke.count(), 0);
    send(false);
    ASSERT_TRUE(cloudtest::waitFor([&] { return woke.count() == 1; }, 5000));
    wake.stop();
    send(false);
    QTest::qWait(200);
    EXPECT_EQ(woke.count(), 1);

    QDBusConnection::disconnectFromBus("velmora-teste-logind");
}
