// Cell texts of one logger session; driver and track are shown as stored, an empty one stays
// empty. The best lap goes through Fmt::lap, so a damaged value never prints garbage.
#include "ZavoraUI/kit/SessionColumns.h"

#include "ZavoraUI/kit/Fmt.h"

namespace zavora::SessionColumns {

QStringList cells(const DashSession& session) {
    const QString start = session.startHHMM();
    return {session.date,
            start.isEmpty() ? missing : start,
            session.fileName,
            session.driver,
            session.track,
            session.bestLapMs ? Fmt::lap(double(*session.bestLapMs) / 1000.0) : missing,
            session.laps >= 1 ? QString::number(session.laps) : missing};
}

}  // namespace zavora::SessionColumns
