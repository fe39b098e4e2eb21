// A 30-minute session written by the fixture writer, stored in a library folder as the session
// storage lays it out (the compressed file with its inflated copy beside it), and the library row
// that names it. Shared by the end-to-end test and the benchmark of opening a session.
#pragma once

#include <QDir>
#include <QFile>

#include "fixture.h"
#include "library/DatabaseEntry.h"

namespace zavora::test {

// The README's try-out session: 30 laps (out lap from the pits, 28 timed laps of about a minute
// each one turn of the kart track, in lap into the pits), GPS at 10 Hz with a little noise, with
// the fixture's logged channels (RPM at 20 Hz, water temperature, lateral acceleration at 100 Hz,
// lap time). `lap` sets the timed laps' pace: the same laps a second slower for 61.
inline fixture::Scenario thirtyMinutes(double lap = 60) { return fixture::track_scenario(30, lap); }

inline QByteArray bytesOf(const fixture::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Writes the session under `root` and returns its library row.
inline DatabaseEntry storeSession(const QString& root, const fixture::Scenario& s,
                                  const QString& device = QStringLiteral("4242"),
                                  const QString& name = QStringLiteral("a_0030")) {
    const fixture::Bytes xrk = fixture::make_xrk(s);
    const QString folder = root + QStringLiteral("/Kart/2026-12-16");
    QDir().mkpath(folder);
    const QString xrkPath = folder + QLatin1Char('/') + name + QStringLiteral(".xrk");
    const QString xrzPath = folder + QLatin1Char('/') + name + QStringLiteral(".xrz");
    QFile a(xrkPath), z(xrzPath);
    a.open(QIODevice::WriteOnly);
    a.write(bytesOf(xrk));
    z.open(QIODevice::WriteOnly);
    z.write(bytesOf(fixture::make_xrz(xrk)));
    DatabaseEntry e;
    e.deviceID = device;
    e.deviceName = QStringLiteral("MyChron 6");
    e.session.fileName = name + QStringLiteral(".xrz");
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
