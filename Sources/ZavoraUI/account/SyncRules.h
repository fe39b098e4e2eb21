// What the sync indicator and its summary show, decided from the sync driver's values: the
// snapshot they read (`SyncFacts`, taken from the driver at every change), the ring's lit arc and
// its mark, the summary's title, message and lines, and its button. SyncRing, SyncIndicator and
// SyncSummary draw only what these return.
//
// Times are written the Brazilian way whatever the process locale ("14:05", "14:05:09").
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "cloud/CloudSyncTypes.h"

namespace zavora {

class CloudSync;

struct SyncFacts {
    CloudSyncBadge badge = CloudSyncBadge::hidden;
    CloudSyncState state;
    qint64 pending = 0;
    qint64 missingFiles = 0;
    qint64 waitingFiles = 0;  // recorded session files not on the backend yet
    std::optional<QDateTime> lastSync;
    std::optional<QDateTime> nextAttempt;
    QString tooltip;  // the driver's badge tooltip

    static SyncFacts of(const CloudSync& cloud);
    bool operator==(const SyncFacts&) const = default;
};

namespace SyncRules {

// The ring's three arcs step clockwise every 0.4 s while syncing.
constexpr int stepMs = 400;
// The lit arc (0, 1, 2) after `steps` steps of the animation; -1 (all grey) unless syncing.
int phase(CloudSyncBadge badge, qint64 steps);
// The arcs, clockwise from 12 o'clock in degrees: 9°–111°, 129°–231°, 249°–351°.
double arcStart(int i);
double arcEnd(int i);

// What is drawn over the arcs.
enum class Mark { none, slash, orangeDot, redDot };
Mark mark(CloudSyncBadge badge);

// "Sincronização: " and the tooltip.
QString accessibleName(const QString& tooltip);

// The summary.
QString title(CloudSyncBadge badge);
// The state's own message (offline and failed only) as a sentence, and whether it is drawn in red.
std::optional<QString> message(const CloudSyncState& state);
bool messageIsError(CloudSyncBadge badge);
// "1 <singular>" for one, else "<n> <plural>".
QString count(qint64 n, const QString& singular, const QString& plural);
// The lines under the title, in order (changes and files waiting to go up, files coming down,
// last sync, next attempt).
QStringList lines(const SyncFacts& facts);
QString buttonTitle(CloudSyncBadge badge);
bool buttonEnabled(const CloudSyncState& state);
bool busy(const CloudSyncState& state);

}  // namespace SyncRules

}  // namespace zavora
