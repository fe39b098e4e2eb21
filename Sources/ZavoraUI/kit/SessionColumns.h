// The columns of a table of logger sessions: the seven titles and one session's seven cell texts
// in the same order (date, start time, file, driver, track, best lap, lap count). An absent
// start time, best lap or lap count reads "—".
#pragma once

#include <QString>
#include <QStringList>

#include "devices/DashSession.h"

namespace zavora::SessionColumns {

inline const QStringList headers = {QStringLiteral("Data"),
                                    QStringLiteral("Horário"),
                                    QStringLiteral("Arquivo"),
                                    QStringLiteral("Piloto"),
                                    QStringLiteral("Pista"),
                                    QStringLiteral("Melhor volta"),
                                    QStringLiteral("Quantidade de voltas")};
inline const QString missing = QStringLiteral("\u2014");

QStringList cells(const DashSession& session);

}  // namespace zavora::SessionColumns
