// A 30-minute session written by the fixture writer, stored in a library folder as the session
// storage lays it out (the compressed file with its inflated copy beside it), and the library row
// that names it. Shared by the end-to-end test and the benchmark of opening a session.
#pragma once

#include <QDir>
#include <QFile>
#include <numbers>

#include "fixture.h"
#include "library/DatabaseEntry.h"

namespace zavora::test {

// 30 laps of about a minute (out lap, 28 timed, in lap) on a circle driven at 15 m/s, GPS at
// 10 Hz, with the fixture's logged channels (RPM at 20 Hz, water temperature, lateral
// acceleration at 100 Hz, lap time).
inline fixture::Scenario thirtyMinutes() {
    fixture::Scenario s = fixture::basic_scenario(30, 60);
    s.speed = 15;
    s.radius = 15 * 60 / (2 * std::numbers::pi);  // one lap of the circle in 60 s
    for (std::size_t i = 0; i < s.laps.size(); ++i)
        s.laps[i].duration = 60 + 0.2 * double(int(i * 7 % 5) - 2);
    return s;
}

inline QByteArray bytesOf(const fixture::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Writes the session under `root` and returns its library row.
inline DatabaseEntry storeSession(const QString& root, const fixture::Scenario& s,
                                  const QString& device = QStringLiteral("4242")) {
    const fixture::Bytes xrk = fixture::make_xrk(s);
    const QString folder = root + QStringLiteral("/Kart/2026-12-16");
    QDir().mkpath(folder);
    const QString xrkPath = folder + QStringLiteral("/a_0030.xrk");
    const QString xrzPath = folder + QStringLiteral("/a_0030.xrz");
    QFile a(xrkPath), z(xrzPath);
    a.open(QIODevice::WriteOnly);
    a.write(bytesOf(xrk));
    z.open(QIODevice::WriteOnly);
    z.write(bytesOf(fixture::make_xrz(xrk)));
    DatabaseEntry e;
    e.deviceID = device;
    e.deviceName = QStringLiteral("MyChron 6");
    e.session.fileName = QStringLiteral("a_0030.xrz");
    e.session.size = static_cast<qint64>(xrk.size());
    e.session.date = QStringLiteral("16/12/2026");
    e.session.time = QStringLiteral("14:05:00");
    e.session.laps = static_cast<qint64>(s.laps.size());
    e.session.track = QString::fromStdString(s.track);
    e.record.session = e.session;
    e.record.xrzPath = xrzPath;
    e.record.xrkPath = xrkPath;
    e.fileExists = true;
    e.root = root;
    return e;
}

}  // namespace zavora::test
