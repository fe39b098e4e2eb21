// The session table of a dash, read and written. Reading is the core's (operation 108): columns
// by name, rows kept only for valid ".xrz" names, unreadable numbers as 0 or absent, no failure
// for any input. Writing gives the 20-column table a MyChron sends, which the simulated dash
// serves; texts are written as they are (a text holding "," or a line break reads back
// differently).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "devices/DashSession.h"

namespace zavora::SessionListParser {

QList<DashSession> parse(const QByteArray& bytes);
QList<DashSession> parse(const QString& text);

// The header line and one line per session, each ended by CR LF.
QString csv(const QList<DashSession>& sessions);

}  // namespace zavora::SessionListParser
