// The analysis screen's pure decisions: which content the area below the bar shows, the session
// "Abrir a sessão mais recente" opens, which chart card carries
// the active marks, which sessions an "Onboard (vídeo)" addition pins and adds, the texts of the
// toggles, and when the bar folds its longer labels into icons. The screen's widgets show what
// these decide and send every action to the analysis and layout models.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "analysis/layout/AnalysisCard.h"
#include "library/DatabaseEntry.h"

namespace zavora::ScreenRules {

enum class Content { reading, error, board, empty };
// The first that holds: reading (loading, nothing open), error (an error, nothing open), the
// board (something open), the empty state.
Content content(bool loading, bool hasError, bool hasSessions);

// The newest stored session whose file is there (entries come newest first); none without one.
std::optional<DatabaseEntry> newestReadable(const QList<DatabaseEntry>& entries);

// Whether `card` carries the active-chart marks: a chart card, two chart cards or more in the
// view, and it is the one the sidebar edits.
bool isActiveChart(const AnalysisCard& card, const QList<AnalysisCard>& viewCards,
                   const std::optional<AnalysisCard>& forSidebar);

// The open session a new onboard card plays, other than `shown`: 0 unless `shown` is 0, then 1;
// none when there is no such session.
std::optional<int> otherSession(std::optional<int> shown, int sessionCount);

inline const QString notesShownHelp = QStringLiteral("Ocultar as anotações nos gráficos");
inline const QString notesHiddenHelp = QStringLiteral("Exibir as anotações nos gráficos");
QString notesHelp(bool shown);
QString notesAccessibleName(bool shown);
QString zoomHelp(bool armed);

// The bar folds "Nova View", "Zoom" and "Volta inteira" into their icons when its full width does
// not fit.
bool barCompact(int fullWidth, int available);

}  // namespace zavora::ScreenRules
