// Session table through the core, and the writer of the table the simulated dash serves.
#include "dash/SessionListParser.h"

#include "bridge/Nucleo.h"

namespace zavora::SessionListParser {

// Converts between a dash's session table and DashSession values. Reading sends the raw bytes to
// the core and takes the fields back one by one, in the order they stand on the wire, so the reads
// may not be reordered. Writing builds the CSV text here, without the core.
QList<DashSession> parse(const QByteArray& bytes) {
    return Nucleo::value(
        Nucleo::Op::sessionList, [&](WireWriter& w) { w.data(bytes); },
        [](WireReader& r) {
            const auto list = r.list([](WireReader& one) {
                DashSession s;
                s.fileName = one.str();
                s.size = one.i64();
                s.date = one.str();
                s.time = one.str();
                s.laps = one.i64();
                s.bestLapNumber = one.optI64();
                s.bestLapMs = one.optI64();
                s.driver = one.str();
                s.track = one.str();
                return s;
            });
            return QList<DashSession>(list.begin(), list.end());
        });
}

// The core takes bytes, so the text goes through UTF-8 and the other overload.
QList<DashSession> parse(const QString& text) { return parse(text.toUtf8()); }

QString csv(const QList<DashSession>& sessions) {
    QString out = QStringLiteral(
        "name,size,date,hour,nlap,nbest,best,pilota,track_name,veicolo,campionato,venue_type,"
        "mode,trk_type,motivolap,maxvel,device,track_lat,track_lon,test_dur\r\n");
    // An absent best lap becomes an empty field, which stays distinct from a real 0.
    const auto number = [](const std::optional<qint64>& v) {
        return v ? QString::number(*v) : QString();
    };
    for (const DashSession& s : sessions) {
        // Fields match the header by position alone: nine from the session, then eleven constants,
        // twenty in all. A column added to the header needs its value at the same place here, or
        // the later ones shift.
        const QStringList fields = {s.fileName,
                                    QString::number(s.size),
                                    s.date,
                                    s.time,
                                    QString::number(s.laps),
                                    number(s.bestLapNumber),
                                    number(s.bestLapMs),
                                    s.driver,
                                    s.track,
                                    QString(),
                                    QString(),
                                    QString(),
                                    QStringLiteral("speed"),
                                    QStringLiteral("closed"),
                                    QStringLiteral("stop"),
                                    QStringLiteral("0"),
                                    QString(),
                                    QStringLiteral("0"),
                                    QStringLiteral("0"),
                                    QStringLiteral("0")};
        // Nothing is quoted or escaped, so a comma inside a driver's name would add a column.
        out += fields.join(u',');
        out += QStringLiteral("\r\n");
    }
    return out;
}

}  // namespace zavora::SessionListParser
