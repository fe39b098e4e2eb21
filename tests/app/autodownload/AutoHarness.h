// What the automatic-download tests share (besides the library folder, the store and the drivers
// of the shared harness, StoreHarness.h): a capture of the "net" log lines, a scanner wrapper that can fail scans
// or join without associating, and the "air": simulated dashes reachable at 10.0.0.1 only while
// the scripted Wi-Fi is on their access point.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <mutex>

#include "../qt_print.h"
#include "StoreHarness.h"
#include "dash/AiMDashClient.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "dash/MockDashEngine.h"
#include "database/LocalDatabase.h"
#include "devices/DashError.h"
#include "downloads/AutoDownloader.h"
#include "downloads/DownloadsStore.h"
#include "downloads/Latch.h"
#include "downloads/LiveDashDirectory.h"
#include "platform/LocationAuthorizing.h"
#include "platform/MockWiFiScanner.h"
#include "platform/RecordingDesktopFiles.h"
#include "platform/RecordingNotifier.h"
#include "platform/WiFiError.h"
#include "support/Clock.h"
#include "support/MemoryPasswordStore.h"

namespace zavora::test {

using velmora_test::filesBelow;
using velmora_test::Library;
using velmora_test::spin;

// The shared drivers, giving up once nothing at all is left to wait for: a coordinator that
// waits on nothing would otherwise hold a test for the full real-time limit.
template <typename Done>
bool runUntil(FakeClock& clock, Done done, double maxFake = 3600) {
    return velmora_test::runUntil(clock, done, maxFake, 200);
}

template <typename T>
T drive(FakeClock& clock, QCoro::Task<T>& task, double maxFake = 3600) {
    return velmora_test::drive(clock, task, maxFake, 200);
}

template <typename T>
T drive(FakeClock& clock, QCoro::Task<T>&& task, double maxFake = 3600) {
    return velmora_test::drive(clock, std::move(task), maxFake, 200);
}

// Every "com.zavora.net" line while it lives.
class NetLog {
public:
    NetLog() {
        std::lock_guard guard(lock());
        current() = this;
        m_previous = qInstallMessageHandler(&NetLog::handle);
    }
    ~NetLog() {
        std::lock_guard guard(lock());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines() const {
        std::lock_guard guard(lock());
        return m_lines;
    }
    // Lines that contain `part`.
    QStringList with(const QString& part) const {
        QStringList out;
        for (const QString& l : lines())
            if (l.contains(part)) out << l;
        return out;
    }
    int count(const QString& part) const { return int(with(part).size()); }
    // The levels of the lines that contain `part`.
    QList<QtMsgType> levels(const QString& part) const {
        std::lock_guard guard(lock());
        QList<QtMsgType> out;
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].contains(part)) out << m_types[i];
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        std::lock_guard guard(lock());
        if (current() && context.category &&
            QByteArray(context.category) == QByteArrayLiteral("com.zavora.net")) {
            current()->m_lines << message;
            current()->m_types << type;
        }
    }
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static NetLog*& current() {
        static NetLog* c = nullptr;
        return c;
    }
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
    QList<QtMsgType> m_types;
};

// A scanner over MockWiFiScanner that can also fail scans and "join" without the computer
// ending up on the network, and counts reads of the current network.
class AirScanner final : public WiFiScanner {
public:
    explicit AirScanner(std::shared_ptr<MockWiFiScanner> inner) : wifi(std::move(inner)) {}

    std::shared_ptr<MockWiFiScanner> wifi;
    std::optional<WiFiError> scanFails;
    bool joinsNowhere = false;
    int currentReads = 0;
    int scans = 0;  // scans asked for, failed ones included
    QList<Clock::TimePoint> joinTimes;
    Clock* clock = nullptr;
    std::function<void(const QString&)> onJoined;  // after each successful join

    QCoro::Task<std::optional<QString>> currentSSID() override {
        ++currentReads;
        std::optional<QString> c = co_await wifi->currentSSID();
        co_return c;
    }
    QCoro::Task<QList<WiFiNetwork>> scan() override {
        ++scans;
        if (scanFails) throw *scanFails;
        QList<WiFiNetwork> n = co_await wifi->scan();
        co_return n;
    }
    QCoro::Task<> join(WiFiNetwork network, std::optional<QString> password) override {
        if (clock) joinTimes << clock->now();
        if (joinsNowhere) co_return;
        co_await wifi->join(network, password);
        if (onJoined) onJoined(network.ssid);
    }
    QCoro::Task<> disconnect() override { co_await wifi->disconnect(); }
};

// A dash identity as the simulated engine announces it.
inline DiscoveryReply dashReply(quint32 serial, const QString& name, const QString& ssid) {
    DiscoveryReply r;
    r.reportedIP = QStringLiteral("10.0.0.1");
    r.name = name;
    r.firmware = QStringLiteral("1.0");
    r.serial = serial;
    r.wifiConfigName = ssid;
    return r;
}

// Small sessions (a few kilobytes each) with distinct seeds.
inline QList<MockSessionSpec> smallSessions(int count, qint64 seed) {
    QList<MockSessionSpec> out;
    for (int i = 0; i < count; ++i)
        out << MockSessionSpec(QStringLiteral("a_%1.xrz").arg(i + 1, 4, 10, QLatin1Char('0')),
                               QStringLiteral("0%1/03/2025").arg(i + 1),
                               QStringLiteral("1%1:00:00").arg(i), QStringLiteral("Interlagos"),
                               61000 + i * 100, 4, 3000, seed + i);
    return out;
}

// The air around the computer: each dash access point routes 10.0.0.1 to its own simulated dash
// engine, reachable only while the scripted Wi-Fi is joined to that network.
struct Air {
    std::shared_ptr<MockWiFiScanner> wifi;
    QHash<QString, std::shared_ptr<MockDashEngine>> dashes;  // by network name
    Clock* clock = nullptr;
    int connects = 0;

    static QCoro::Task<std::shared_ptr<MockDashEngine>> reachable(std::shared_ptr<Air> air,
                                                                  QString host) {
        if (host != QLatin1String("10.0.0.1")) co_return std::shared_ptr<MockDashEngine>();
        const std::optional<QString> current = co_await air->wifi->currentSSID();
        std::shared_ptr<MockDashEngine> engine = current ? air->dashes.value(*current) : nullptr;
        co_return engine;
    }

    // The AiM client's transport through the air.
    static DashTransport transport(std::shared_ptr<Air> air) {
        DashTransport t;
        t.connect = [air](QString host, quint16, double,
                          std::stop_token) -> QCoro::Task<std::unique_ptr<ByteStream>> {
            return open(air, host);
        };
        t.probeUDP = [air](QString host, quint16, double) { return probe(air, host); };
        return t;
    }

    static QCoro::Task<std::unique_ptr<ByteStream>> open(std::shared_ptr<Air> air, QString host) {
        ++air->connects;
        std::shared_ptr<MockDashEngine> engine = co_await reachable(air, host);
        if (!engine) throw DashError::connectionFailed(QStringLiteral("sem rota para ") + host);
        co_return std::make_unique<LoopbackByteStream>(engine, 65536);
    }
    static QCoro::Task<std::optional<QByteArray>> probe(std::shared_ptr<Air> air, QString host) {
        std::shared_ptr<MockDashEngine> engine = co_await reachable(air, host);
        if (!engine) co_return std::nullopt;
        co_return engine->discoveryReplyBytes();
    }
};

inline AutoDownloader& coordinator(DownloadsStore& store) {
    return *static_cast<AutoDownloader*>(store.autoDownload());
}

inline DeviceInfo dashInfo(quint32 serial, const QString& name, const QString& host) {
    DeviceInfo d;
    d.name = name;
    d.serial = serial;
    d.firmware = QStringLiteral("1.0");
    d.model = DeviceModel::myChron6;
    d.host = host;
    d.wifiConfigName = QStringLiteral("AiM-MYC6-") + QString::number(serial);
    d.stcpVersion = 2;
    return d;
}

}  // namespace zavora::test
