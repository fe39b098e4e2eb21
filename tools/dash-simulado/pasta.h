// The sessions `dash-simulado` serves from a folder: every .xrz file as it is and every .xrk file
// wrapped as a stored zlib stream, listed under a name that passes the dash's file-name rule (an
// .xrk is listed as .xrz). The list rows (date, time, laps, best lap, driver, track) come from the
// parsed file; a file that does not parse is still served, with its name and size only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "dash/MockDashData.h"

namespace dash_simulado {

struct Pasta {
    QList<zavora::MockSessionSpec> sessions;
    QStringList warnings;  // one line per file left out or served without rows
};

Pasta load(const QString& folder);

// The dash's date "DD/MM/YYYY" from a session file's "MM/DD/YY[YY]"; empty when it does not read.
QString dashDate(const QString& fileDate);

}  // namespace dash_simulado
