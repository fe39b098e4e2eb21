// Sample sessions of the simulated dash. The lap-time generator is a 32-bit linear congruential
// sequence (all arithmetic modulo 2^32); the session file is a short text header followed by a
// byte pattern of the seed.
#include "dash/MockDashData.h"

#include "session/Zlib.h"

namespace zavora {

// Builds the simulated dash's data from a few numbers per session. Each spec runs the generators
// in order: lap times from the seed, the best lap found among them, a synthetic file and its
// stored zlib stream, whose length becomes the listed size. The fixed device, session list and
// discovery reply are built on top, the reply taking its identity from the device so that both
// agree.
MockSessionSpec::MockSessionSpec(const QString& fileName, const QString& date, const QString& time,
                                 const QString& track, qint64 bestMs, qint64 laps, qint64 xrkSize,
                                 qint64 seed) {
    lapTimesMs = MockDashData::lapTimes(bestMs, laps, seed);
    std::optional<qint64> bestNumber;
    std::optional<qint64> bestTime;
    for (qsizetype i = 0; i < lapTimesMs.size(); ++i) {
        // The strict comparison keeps the earliest lap on a tie; lap numbers start at 1, so index
        // 10 is lap 11.
        if (!bestTime || lapTimesMs[i] < *bestTime) {
            bestTime = lapTimesMs[i];
            bestNumber = i + 1;
        }
    }
    xrk = MockDashData::syntheticXRK(QStringList{fileName, date, time, track}.join(u' '), xrkSize,
                                     seed);
    xrz = Zlib::storedStream(xrk);
    session.fileName = fileName;
    // The listed size is that of the stored stream, the bytes a download delivers, and not that of
    // xrk.
    session.size = xrz.size();
    session.date = date;
    session.time = time;
    session.laps = laps;
    session.bestLapNumber = bestNumber;
    session.bestLapMs = bestTime;
    session.track = track;
}

namespace MockDashData {

QList<qint64> lapTimes(qint64 bestMs, qint64 laps, qint64 seed) {
    QList<qint64> out;
    if (laps <= 0) return out;
    out.reserve(laps);
    std::uint32_t s = 0;
    for (qint64 lap = 1; lap <= laps; ++lap) {
        if (lap == 1) {
            s = static_cast<std::uint32_t>(seed) * 93762557u + 87628868u;
        } else {
            s = s * 1664525u + 1013904223u;
        }
        // The draw is 0 to 119, so lap 1 lies 250 to 369 ms above the best and later laps 15 to
        // 134 ms above it. No generated lap can reach bestMs itself.
        const qint64 draw = (s >> 16) % 120;
        out << bestMs + (lap == 1 ? 250 : 15) + draw;
    }
    // Plants the one lap that equals bestMs. Seed 4 with 20 laps gives min(4 + 6, 19) = 10, so lap
    // 11 is the best; with a single lap the index is 0 and that lap is the best.
    const qint64 at = std::min<qint64>(seed % 5 + 6, laps - 1);
    if (at >= 0) out[at] = bestMs;
    return out;
}

QByteArray syntheticXRK(const QString& header, qint64 size, qint64 seed) {
    QByteArray out = (QStringLiteral("<hMOCK ") + header + u'>').toUtf8();
    // A header that already fills the size is kept whole, so the result can be longer than asked
    // for.
    const qint64 filler = size - out.size();
    if (filler > 0) {
        const qsizetype start = out.size();
        out.resize(start + filler);
        char* p = out.data() + start;
        for (qint64 k = 0; k < filler; ++k) {
            // Unsigned arithmetic wraps instead of overflowing. For seed 4 the filler starts 28,
            // 59, 90.
            p[k] = static_cast<char>(
                (7 * static_cast<std::uint64_t>(seed) + 31 * static_cast<std::uint64_t>(k)) & 0xFF);
        }
    }
    return out;
}

const DeviceInfo& device() {
    static const DeviceInfo info = [] {
        DeviceInfo d;
        d.name = QStringLiteral("Demo7");
        d.serial = 6013123;
        d.firmware = QStringLiteral("1.10.4");
        d.model = DeviceModel::myChron6;
        d.host = QStringLiteral("10.0.0.1");
        d.wifiConfigName = QStringLiteral("AiM-MYC6-6013123");
        return d;
    }();
    return info;
}

// Newest session first, the same order that MockDashClient::addSession keeps by prepending.
const QList<MockSessionSpec>& sessions() {
    static const QList<MockSessionSpec> list = [] {
        const QString date = QStringLiteral("14/01/2025");
        const QString track = QStringLiteral("Duvoz Eviz");
        return QList<MockSessionSpec>{
            {QStringLiteral("a_0004.xrz"), date, QStringLiteral("16:00:12"), track, 54917, 20,
             150000, 4},
            {QStringLiteral("a_0003.xrz"), date, QStringLiteral("15:29:40"), track, 54544, 20,
             90000, 3},
            {QStringLiteral("a_0002.xrz"), date, QStringLiteral("14:57:05"), track, 55203, 20,
             40000, 2},
            {QStringLiteral("a_0001.xrz"), date, QStringLiteral("14:23:31"), track, 55611, 19,
             30000, 1},
        };
    }();
    return list;
}

QSet<QString> referenceDownloadedFiles() {
    return {QStringLiteral("a_0004.xrz"), QStringLiteral("a_0002.xrz"),
            QStringLiteral("a_0001.xrz")};
}

DiscoveryReply discoveryReply() {
    const DeviceInfo& d = device();
    // Aggregate initialisation: the values must follow the order in which DiscoveryReply declares
    // its fields.
    return DiscoveryReply{
        QStringLiteral("10.0.0.1"),        d.name, d.firmware, d.serial, d.wifiConfigName,
        QStringLiteral("AiM-MYC6-6013123")};
}

}  // namespace MockDashData

}  // namespace zavora
