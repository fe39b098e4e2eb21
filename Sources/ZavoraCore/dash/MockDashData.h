// The simulated dash's sample data: one simulated session (`MockSessionSpec`: its listing
// record, lap times, a synthetic session file and that file as a stored zlib stream, which is
// what a download delivers), the demo dash, its four sample sessions and its discovery reply,
// and the generators behind them. Everything is deterministic: fixed seeds and tables, no random
// source; the sample values are built once per process on first use.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include "dash/DiscoveryReply.h"
#include "devices/DashSession.h"
#include "devices/DeviceInfo.h"

namespace zavora {

struct MockSessionSpec {
    DashSession session;
    QList<qint64> lapTimesMs;
    QByteArray xrk;
    QByteArray xrz;

    MockSessionSpec() = default;
    MockSessionSpec(const QString& fileName, const QString& date, const QString& time,
                    const QString& track, qint64 bestMs, qint64 laps, qint64 xrkSize, qint64 seed);
};

namespace MockDashData {

const DeviceInfo& device();
const QList<MockSessionSpec>& sessions();
// Against these, only "a_0003.xrz" of the samples is new.
QSet<QString> referenceDownloadedFiles();
DiscoveryReply discoveryReply();

QList<qint64> lapTimes(qint64 bestMs, qint64 laps, qint64 seed);
QByteArray syntheticXRK(const QString& header, qint64 size, qint64 seed);

}  // namespace MockDashData

}  // namespace zavora
