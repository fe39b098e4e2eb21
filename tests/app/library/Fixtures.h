// Small builders shared by the library tests, and whole-file writes and reads in a test folder.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimeZone>

#include "library/DatabaseEntry.h"
#include "library/DownloadIndex.h"

namespace zavora::test {

// Writes `bytes` to `name` in the folder; the file's path.
inline QString temp(const QTemporaryDir& dir, const QByteArray& bytes,
                    const QString& name = QStringLiteral("dl.tmp")) {
    const QString p = dir.path() + u'/' + name;
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return p;
}

// The bytes of a file (empty when it cannot be read).
inline QByteArray read(const QString& p) {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline DeviceInfo device(quint32 serial, QString name = QStringLiteral("Kart 1")) {
    DeviceInfo d;
    d.name = std::move(name);
    d.serial = serial;
    d.firmware = QStringLiteral("1.2");
    d.model = DeviceModel::myChron6;
    d.host = QStringLiteral("10.0.0.1");
    d.wifiConfigName = QStringLiteral("AiM-MYC6-1");
    return d;
}

inline DashSession session(QString file, QString date, QString time = QStringLiteral("10:00:00"),
                           qint64 size = 1000) {
    DashSession s;
    s.fileName = std::move(file);
    s.size = size;
    s.date = std::move(date);
    s.time = std::move(time);
    s.laps = 10;
    s.driver = QStringLiteral("PILOTO 7");
    s.track = QStringLiteral("Interlagos");
    return s;
}

inline QDateTime at(int y, int m, int d, int h = 12) {
    return QDateTime(QDate(y, m, d), QTime(h, 0, 0), Qt::UTC);
}

inline DatabaseEntry entry(const QString& device, const DashSession& s,
                           std::optional<qint64> best = std::nullopt) {
    DatabaseEntry e;
    e.deviceID = device;
    e.deviceName = QStringLiteral("Disp ") + device;
    e.session = s;
    e.session.bestLapMs = best;
    e.record.session = s;
    e.record.xrzPath = QStringLiteral("/lib/") + s.fileName;
    e.record.downloadedAt = at(2024, 1, 1);
    return e;
}

}  // namespace zavora::test
