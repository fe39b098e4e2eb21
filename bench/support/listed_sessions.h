// The sessions of a generated library, for the benchmarks that fill a download index by the
// thousand: session `i` of a library spread over `dashes` loggers ("Kart 0", "Kart 1" …, taken in
// turn), with a file name, size, date, time, laps, best lap, driver (of 200) and track (of 150)
// that each repeat at their own pace. Nothing is written: the benchmark records it as it needs.
#pragma once

#include <QChar>
#include <QString>

#include "devices/DashSession.h"
#include "devices/DeviceInfo.h"

namespace bench_sessions {

struct Listed {
    zavora::DeviceInfo dash;
    zavora::DashSession session;
};

inline Listed listed(int i, int dashes) {
    Listed l;
    l.dash.name = QStringLiteral("Kart %1").arg(i % dashes);
    l.dash.serial = quint32(1000 + i % dashes);
    zavora::DashSession& s = l.session;
    s.fileName = QStringLiteral("a_%1.xrz").arg(i, 5, 10, QChar('0'));
    s.size = 100000 + i;
    s.date = QStringLiteral("%1/%2/20%3").arg(1 + i % 28).arg(1 + i % 12).arg(20 + i % 5);
    s.time = QStringLiteral("%1:%2:00").arg(8 + i % 10).arg(i % 60);
    s.laps = 10 + i % 7;
    s.bestLapMs = 58000 + (i * 37) % 5000;
    s.driver = QStringLiteral("PILOTO %1").arg(i % 200);
    s.track = QStringLiteral("Pista %1").arg(i % 150);
    return l;
}

}  // namespace bench_sessions
