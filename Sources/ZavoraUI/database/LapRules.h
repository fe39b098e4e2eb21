// The decisions of the inspector's lap list: which kept timed lap is the fastest (the earlier
// one on a tie; out and in laps never), the tag of out and in laps, the timed laps the library
// recomputes the best lap from, and the read-only fallback list of the lap times kept with the
// download (each lap's bar: the fastest full width, the slowest a quarter, zero or negative
// values ignored for both ends).
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "library/SessionDatabase.h"
#include "session/XRKSession.h"

namespace zavora::LapRules {

// The number of the fastest timed lap not in `excluded`; none when no such lap is left.
std::optional<qint64> fastestKept(const std::vector<XRKLap>& laps, const QSet<qint64>& excluded);
// "saída", "entrada", or empty for a timed lap.
QString kindTag(XRKLap::Kind kind);
QList<TimedLap> timedLaps(const XRKSession& session);
// The excluded set after the check box of lap `number` was pressed.
QSet<qint64> toggled(const QSet<qint64>& excluded, qint64 number);

struct BarRow {
    qint64 number = 0;  // from 1
    QString time;
    bool fastest = false;
    double fraction = 1;  // of the bar's full width
    bool operator==(const BarRow&) const = default;
};
QList<BarRow> lapBars(const QList<qint64>& lapTimesMs);

inline const QString instruction = QStringLiteral(
    "Desmarque as voltas que não valem (corte de pista, volta lançada…): ficam fora da melhor "
    "volta e da Análise.");
inline const QString unreadable = QStringLiteral("Não foi possível ler as voltas do arquivo.");

}  // namespace zavora::LapRules
