// The analysis sidebar's pure decisions: the collapsed sections kept in "analiseRecolhidas" (ids
// sorted and joined by ","; empty pieces ignored; ids that are not sections carried along), the
// laps a session card lists, a lap's time, the notes button's tooltip, the row key of a stored
// session and the keys of the open ones, what the add button says and whether a pick compares,
// and the session texts. The session picker's own rules are in PickerRules.h.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "analysis/model/AnalysisRecords.h"
#include "analysis/model/LapKey.h"
#include "library/DatabaseEntry.h"
#include "session/XRKLap.h"

namespace zavora::SidebarRules {

inline const QString collapsedKey = QStringLiteral("analiseRecolhidas");
inline const QString sessionsId = QStringLiteral("sessoes");
inline const QString lapsId = QStringLiteral("voltas");
inline const QString channelsId = QStringLiteral("canais");

bool collapsed(const QString& raw, const QString& id);
// The stored text after toggling `id`: the pieces as a set, `id` removed or added, sorted, joined.
QString toggled(const QString& raw, const QString& id);

// The selected laps of session `s`, by lap number (equal numbers keep their selection order).
QList<LapKey> cardLaps(const QList<LapKey>& selected, int s);
// The duration of lap `n` among `laps`; none when it is not there (excluded, or no such lap).
std::optional<double> lapDuration(const std::vector<XRKLap>& laps, std::int64_t n);
// "1 anotação", "3 anotações".
QString notesTooltip(int count);

// A stored session's key in the pickers (PickerRules::rowKey).
QString rowKey(const DatabaseEntry& entry);
// The keys of the open sessions that came from the library.
QSet<QString> openKeys(const std::vector<AnalysisLoaded>& sessions);

// The add button's title: "Escolher sessão" with nothing open, "Comparar com outra sessão" with
// one; none (no button) with two.
std::optional<QString> addTitle(int openSessions);
// Whether a pick loads as a comparison: the add button's (-1) compares when a session is open;
// a swap button's (i) compares for every session but the first.
bool compares(int picker, int openSessions);

// "date · time", then " · track" when there is a track.
QString sessionSubtitle(const QString& date, const QString& time, const QString& track);
// "driver · date · time": the header of a session's laps when two are open.
QString lapsHeader(const QString& driver, const QString& date, const QString& time);
// The delta warning's tooltip: "O delta desta volta pode não estar certo.\n" and the summary,
// its lines broken between words to at most `tooltipLine` characters (a word longer than that
// keeps a line of its own).
inline constexpr int tooltipLine = 60;
QString deltaTooltip(const QString& summary);

}  // namespace zavora::SidebarRules
