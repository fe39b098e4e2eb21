// A large session library on disk for the benchmarks that start from one (the program's start,
// a database change): `sessions` stored sessions from the fixture writer in the library tree
// (three dashes, a day folder per day, each file with its inflated copy beside it), recorded in
// the library's record database with their digests, most of them tagged with a championship, a
// category and notes. The last `withoutDigest` of them are recorded before their file is in
// place, as a store cut short or an older version leaves them: their rows lack the digest, and
// their files are sessions of about 2.3 MB (30 laps with the basic channels). Nothing is synced:
// every row still waits to go up. Returns the sessions' library keys.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "LibraryFixture.h"
#include "downloads/DownloadsStore.h"
#include "fixture.h"
#include "database/LocalDatabase.h"

namespace bench_library {

// The 2.3 MB session file of the rows without a digest.
inline const QByteArray& largeSession() {
    static const QByteArray bytes = [] {
        const fixture::Bytes xrz = fixture::make_xrz(fixture::make_xrk(fixture::track_scenario(30)));
        return QByteArray(reinterpret_cast<const char*>(xrz.data()), qsizetype(xrz.size()));
    }();
    return bytes;
}

inline QStringList build(const QString& root, int sessions, int withoutDigest) {
    using namespace zavora;
    const DeviceInfo dashes[] = {dbfixture::dash(QStringLiteral("Kart 7"), 6013142),
                                 dbfixture::dash(QStringLiteral("Kart 12"), 6013150),
                                 dbfixture::dash(QStringLiteral("Kart 21"), 6013177)};
    static const char* drivers[] = {"João Silva", "Ana Souza", "Marcos Lima", "Beatriz Rocha"};
    static const char* tracks[] = {"Granja Viana", "Aldeia da Serra", "Interlagos Kart"};
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); };
    dbfixture::LibraryBuilder b(root);
    QStringList keys;
    for (int i = 0; i < sessions - withoutDigest; ++i) {
        dbfixture::SessionSpec spec;
        spec.file = QStringLiteral("a_%1.xrz").arg(i, 5, 10, QChar('0'));
        spec.date = two(1 + (i / 6) % 28) + u'/' + two(1 + (i / 168) % 12) + u'/' +
                    QString::number(2021 + i / 2016);
        spec.time = two(8 + i % 10) + u':' + two(i % 60) + QStringLiteral(":00");
        spec.driver = QString::fromUtf8(drivers[i % 4]);
        spec.track = QString::fromUtf8(tracks[(i / 5) % 3]);
        spec.laps = dbfixture::laps({58.9, 58.4, 59.1});
        keys.append(b.add(dashes[i % 3], spec));
    }
    for (int i = 0; i < withoutDigest; ++i) {
        DashSession s;
        s.fileName = QStringLiteral("c_%1.xrz").arg(i, 5, 10, QChar('0'));
        s.size = largeSession().size();
        s.date = two(1 + i % 28) + QStringLiteral("/05/2024");
        s.time = two(8 + i % 10) + u':' + two(i % 60) + QStringLiteral(":00");
        s.laps = 30;
        s.bestLapNumber = 3;
        s.bestLapMs = 58000 + i;
        keys.append(b.addRecord(dashes[i % 3], s));
    }
    b.save();
    {
        auto store = dbfixture::openStore(root);
        dbfixture::tagLarge(store->database(), keys);
    }
    LocalDatabase::close(root);
    // The files of the rows saved without a digest go in place after the save.
    for (const DeviceRecord& device : b.index().devices)
        for (auto it = device.sessions.cbegin(); it != device.sessions.cend(); ++it) {
            if (!it->session.fileName.startsWith(u'c')) continue;
            QDir().mkpath(QFileInfo(it->xrzPath).path());
            QFile f(it->xrzPath);
            if (f.open(QIODevice::WriteOnly)) f.write(largeSession());
        }
    return keys;
}

}  // namespace bench_library
