// The sync widgets' decisions (see SyncRules.h).
#include "ZavoraUI/account/SyncRules.h"

#include "ZavoraUI/kit/Fmt.h"
#include "cloud/CloudSync.h"

namespace zavora {

// Turns the state of the sync driver into what the widgets show. The driver's readings are first
// copied into a plain snapshot, from which the status lines are built; the ring's arc and mark,
// the titles and the button need only the badge or the state. Nothing here keeps state of its own,
// so the same input gives the same answer, apart from times, which follow the local time zone.
SyncFacts SyncFacts::of(const CloudSync& cloud) {
    SyncFacts f;
    f.badge = cloud.badge();
    f.state = cloud.state();
    f.pending = cloud.pending();
    f.missingFiles = cloud.missingFiles();
    f.waitingFiles = cloud.waitingFiles();
    f.lastSync = cloud.lastSync();
    f.nextAttempt = cloud.nextAttempt();
    f.tooltip = cloud.badgeTooltip();
    return f;
}

namespace SyncRules {

int phase(CloudSyncBadge badge, qint64 steps) {
    if (badge != CloudSyncBadge::syncing) return -1;
    // Steps 0, 1, 2, 3 light arcs 0, 1, 2, 0. The C++ remainder keeps the sign, so -1 gives -1 and
    // is lifted to 2.
    const qint64 p = steps % 3;
    return int(p < 0 ? p + 3 : p);
}

// Degrees clockwise from 12 o'clock. Each arc gives up 9 degrees at both ends: 9 to 111, 129 to
// 231, 249 to 351, which leaves gaps of 18.
double arcStart(int i) { return 120.0 * i + 9; }
double arcEnd(int i) { return 120.0 * (i + 1) - 9; }

Mark mark(CloudSyncBadge badge) {
    switch (badge) {
        case CloudSyncBadge::offline:
            return Mark::slash;
        case CloudSyncBadge::pending:
            return Mark::orangeDot;
        case CloudSyncBadge::error:
            return Mark::redDot;
        case CloudSyncBadge::hidden:
        case CloudSyncBadge::upToDate:
        case CloudSyncBadge::syncing:
            break;
    }
    return Mark::none;
}

QString accessibleName(const QString& tooltip) {
    return QStringLiteral("Sincronização: ") + tooltip;
}

QString title(CloudSyncBadge badge) {
    switch (badge) {
        case CloudSyncBadge::hidden:
            return {};
        case CloudSyncBadge::upToDate:
        // Waiting changes keep the up-to-date title; the orange dot and the count in lines() tell
        // them apart.
        case CloudSyncBadge::pending:
            return QStringLiteral("Em dia");
        case CloudSyncBadge::syncing:
            return QStringLiteral("Sincronizando…");
        case CloudSyncBadge::offline:
            return QStringLiteral("Sem conexão");
        case CloudSyncBadge::error:
            return QStringLiteral("Erro na sincronização");
    }
    return {};
}

std::optional<QString> message(const CloudSyncState& state) {
    const std::optional<QString> detail = state.detail();
    if (!detail) return std::nullopt;
    return Fmt::sentence(*detail);
}

bool messageIsError(CloudSyncBadge badge) { return badge == CloudSyncBadge::error; }

QString count(qint64 n, const QString& singular, const QString& plural) {
    // Only exactly 1 takes the singular, so 0 would read with the plural.
    if (n == 1) return QStringLiteral("1 ") + singular;
    return QString::number(n) + u' ' + plural;
}

QStringList lines(const SyncFacts& f) {
    QStringList out;
    if (f.pending != 0)
        out << count(f.pending, QStringLiteral("mudança esperando envio"),
                     QStringLiteral("mudanças esperando envio"));
    if (f.waitingFiles > 0)
        out << count(f.waitingFiles, QStringLiteral("arquivo esperando envio"),
                     QStringLiteral("arquivos esperando envio"));
    // Tested before the download and time lines are added, so it speaks of uploads alone: with
    // nothing to send and 2 missing files, the list starts with this line and then "2 arquivos
    // descendo".
    if (out.isEmpty()) out << QStringLiteral("Nada esperando envio");
    if (f.missingFiles > 0) {
        out << count(f.missingFiles, QStringLiteral("arquivo descendo"),
                     QStringLiteral("arquivos descendo"));
    }
    // An invalid QDateTime formats as an empty text, which would leave the label without a time.
    if (f.lastSync && f.lastSync->isValid()) {
        out << QStringLiteral("Última sincronização: ") +
                   f.lastSync->toLocalTime().toString(QStringLiteral("HH:mm"));
    }
    const bool retrying = f.badge == CloudSyncBadge::offline || f.badge == CloudSyncBadge::error;
    // The next attempt is listed only after a failure or while offline, even if the snapshot holds
    // a time under another badge.
    if (retrying && f.nextAttempt && f.nextAttempt->isValid()) {
        out << QStringLiteral("Tenta de novo às ") +
                   f.nextAttempt->toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    }
    return out;
}

QString buttonTitle(CloudSyncBadge badge) {
    return badge == CloudSyncBadge::error ? QStringLiteral("Tentar de novo")
                                          : QStringLiteral("Sincronizar agora");
}

// Goes by the state's kind, not the badge, and buttonEnabled() follows it, so the button is off
// for as long as a sync runs.
bool busy(const CloudSyncState& state) { return state.kind == CloudSyncState::Kind::syncing; }

bool buttonEnabled(const CloudSyncState& state) { return !busy(state); }

}  // namespace SyncRules

}  // namespace zavora
