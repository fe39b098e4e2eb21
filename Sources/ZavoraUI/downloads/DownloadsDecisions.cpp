// The downloads screen's rules (see DownloadsDecisions.h).
#include "ZavoraUI/downloads/DownloadsDecisions.h"

#include <cmath>

#include "downloads/ErrorText.h"

namespace zavora {

// The order of the tests settles rows that match several: a downloaded row is done even if it
// still carries an error, and an error hides any progress. `inRun` counts only while a download is
// running.
RowPhase rowPhase(const SessionRow& row, bool isDownloading, bool inRun) {
    if (row.status == SessionStatus::downloaded) return RowPhase::done;
    if (row.error) return RowPhase::failed;
    if (row.progress) return RowPhase::running;
    if (!isDownloading) return RowPhase::new_;
    return inRun ? RowPhase::queued : RowPhase::new_;
}

// Non-finite values are settled before the clamp and the integer conversion: NaN and minus
// infinity read "0%", plus infinity "100%". Rounding goes to the nearest whole, so 0.375 gives
// "38%" and 0.997 already shows "100%" before the end.
QString percentText(std::optional<double> progress) {
    double p = progress.value_or(0);
    if (!std::isfinite(p)) p = p > 0 ? 1 : 0;
    p = std::clamp(p, 0.0, 1.0);
    return QString::number(int(std::lround(p * 100))) + u'%';
}

QString phaseText(RowPhase phase, std::optional<double> progress) {
    switch (phase) {
        case RowPhase::new_:
            return QStringLiteral("Nova");
        case RowPhase::queued:
            return QStringLiteral("Na fila");
        case RowPhase::running:
            return percentText(progress);
        case RowPhase::failed:
            return QStringLiteral("Erro");
        case RowPhase::done:
            return QStringLiteral("Baixada");
    }
    return {};
}

// Only a missing error gets the general text; one that is present but empty is returned as it is.
QString failureHelp(const std::optional<QString>& error) {
    return error ? *error : QStringLiteral("Falha no download");
}

// The first refusal must match in full, the second only by its start, so whatever follows that
// start does not matter. With no error neither test matches and the general text comes back.
QString failureReason(const std::optional<QString>& error) {
    if (error == libraryInUseText) return QStringLiteral("Biblioteca aberta em outra janela");
    if (error && error->startsWith(libraryFolderRefusalStart))
        return QStringLiteral("Pasta da biblioteca sem gravação");
    return failureHelp(error);
}

QString unreadableRecordText() { return QStringLiteral("Baixada (registro ilegível)"); }

QString unreadableRecordHelp() {
    return QStringLiteral(
        "Esta sessão já está na biblioteca, mas esta versão do Velmora não consegue ler o "
        "registro dela. Ela não é baixada de novo e o registro fica como está.");
}

// Escaping comes before wrapping, so a name such as "<b>" is shown literally while the outer tag
// still makes Qt read the escapes.
QString plainTip(const QString& text) {
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QString downloadLabel(int marked) {
    if (marked <= 0) return QStringLiteral("Baixar novas");
    return QStringLiteral("Baixar ") + QString::number(marked) +
           (marked == 1 ? QStringLiteral(" selecionada") : QStringLiteral(" selecionadas"));
}

// `allDone` needs rows in the store, so an empty store shows "Baixar novas" disabled instead of
// claiming all is downloaded. Marks rule it out too: with two marked rows and nothing new, the
// button is enabled and reads "Baixar 2 selecionadas".
DownloadButtonState downloadButtonState(const DownloadButtonInputs& in) {
    DownloadButtonState s;
    const bool allDone =
        in.marked == 0 && !in.isDownloading && in.hasRows && in.newCount == 0 && !in.loggersRefused;
    const bool disabled = in.isDownloading || in.autoBusy || in.loggersRefused ||
                          (in.marked == 0 && in.newCount == 0);
    s.enabled = !disabled;
    s.downloadsMarked = in.marked > 0;
    // Only a disabled `ready` state is dimmed; a run and the all-done badge stay at full opacity
    // though neither takes a click.
    s.opacity = disabled && !in.isDownloading && !allDone ? 0.5 : 1.0;
    if (allDone) {
        s.look = DownloadButtonState::Look::allDone;
        s.icon = QStringLiteral("checkmark.circle.fill");
        s.text = QStringLiteral("Tudo baixado");
    } else if (in.isDownloading && !in.progress) {
        // The run has started but has no overall progress yet. Taking this case first lets the
        // next branch read `in.progress` without a check.
        s.look = DownloadButtonState::Look::starting;
        s.icon = QStringLiteral("arrow.down.circle");
        s.text = QStringLiteral("Baixando…");
    } else if (in.isDownloading) {
        s.look = DownloadButtonState::Look::progress;
        s.icon = QStringLiteral("arrow.down.circle");
        s.text = in.progress->text();
        const double f = in.progress->fraction;
        // Any non-finite fraction draws no bar, plus infinity included, unlike `percentText`,
        // which reads it as 100%.
        s.fraction = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
    } else {
        s.look = DownloadButtonState::Look::ready;
        s.icon = QStringLiteral("square.and.arrow.down");
        s.text = downloadLabel(in.marked);
    }
    return s;
}

QString loggerRefusalText(const QString& refusal) {
    return QStringLiteral("Esta janela não procura dispositivos nem baixa sessões. ") + refusal;
}

SelectAllState selectAllState(const QList<SessionRow>& rows, const QSet<QString>& selected) {
    QStringList ids;
    ids.reserve(rows.size());
    for (const SessionRow& r : rows) ids.append(r.id());
    return selectAllState(rows, ids, selected);
}

// `ids` runs parallel to `rows` by index, so both must be in the same order. With five rows of
// which two are new and one of those is selected, there are two targets, one marked, and the box
// is partial. A selected row that is not a target does not count towards the box.
SelectAllState selectAllState(const QList<SessionRow>& rows, const QStringList& ids,
                              const QSet<QString>& selected) {
    SelectAllState s;
    QStringList fresh;
    for (qsizetype i = 0; i < rows.size() && i < ids.size(); ++i)
        if (rows[i].status == SessionStatus::new_) fresh.append(ids[i]);
    // With nothing new every shown row becomes a target; `mid` drops ids beyond the last row.
    s.targets = fresh.isEmpty() ? ids.mid(0, rows.size()) : fresh;
    for (const QString& id : s.targets)
        if (selected.contains(id)) ++s.marked;
    s.enabled = !s.targets.isEmpty();
    // Without the `enabled` test an empty list would count as fully marked, 0 of 0, and offer
    // "Desmarcar todas".
    const bool every = s.enabled && s.marked == s.targets.size();
    s.box = s.marked == 0 ? Qt::Unchecked : every ? Qt::Checked : Qt::PartiallyChecked;
    s.help = every ? QStringLiteral("Desmarcar todas") : QStringLiteral("Selecionar todas");
    return s;
}

// Sets make each lookup cheap, while walking `selected` itself keeps its order. For marks a, b, b,
// c, x with a, b, c in the store and a, b on screen, the result is a, b shown and one hidden.
ShownMarks shownMarks(const QStringList& selected, const QList<SessionRow>& storeRows,
                      const QList<SessionRow>& shownRows) {
    if (selected.isEmpty()) return {};
    QSet<QString> shown, present;
    shown.reserve(shownRows.size());
    for (const SessionRow& r : shownRows) shown.insert(r.id());
    present.reserve(storeRows.size());
    for (const SessionRow& r : storeRows) present.insert(r.id());
    ShownMarks out;
    QSet<QString> seen;
    for (const QString& id : selected) {
        // A repeated mark counts once, and one whose row has left the store is neither shown nor
        // counted as hidden.
        if (seen.contains(id) || !present.contains(id)) continue;
        seen.insert(id);
        if (shown.contains(id)) {
            out.shown.append(id);
        } else {
            ++out.hidden;
        }
    }
    return out;
}

QString hiddenMarksText(int hidden) {
    if (hidden <= 0) return {};
    if (hidden == 1)
        return QStringLiteral("1 sessão marcada fora desta lista não entra no download.");
    return QString::number(hidden) +
           QStringLiteral(" sessões marcadas fora desta lista não entram no download.");
}

bool showsSearchingLine(bool storeSearches, int cardsOfferingConnect) {
    return storeSearches && cardsOfferingConnect == 0;
}

// Colour, icon and action are decided separately from the label, the state and the button. The
// green labels are matched by exact text, three full stops included, so rewording them where the
// status is built changes the colour here.
CardLook cardLook(std::optional<DeviceState> state, const DeviceCardStatus& status) {
    CardLook look;
    const bool greenLabel = status.label == QStringLiteral("Disponível") ||
                            status.label == QStringLiteral("Conectando...") ||
                            status.label == QStringLiteral("Desconectando...");
    look.stateColour = !greenLabel && state.has_value();
    // A connection being made or ended shows the spinner whatever the device state says, and
    // `symbol` stays empty.
    if (status.button == CardButton::connecting || status.button == CardButton::disconnecting) {
        look.icon = CardLook::Icon::spinner;
    } else if (!state) {
        look.symbol = QStringLiteral("dot.radiowaves.left.and.right");
    } else {
        switch (DeviceState::Case(*state)) {
            case DeviceState::searching:
                look.symbol = QStringLiteral("dot.radiowaves.left.and.right");
                break;
            case DeviceState::connecting:
                look.symbol = QStringLiteral("arrow.triangle.2.circlepath");
                break;
            case DeviceState::connected:
            case DeviceState::offline:
                look.icon = CardLook::Icon::dot;
                break;
            case DeviceState::downloading:
                look.symbol = QStringLiteral("arrow.down.circle.fill");
                break;
            case DeviceState::done:
                look.symbol = QStringLiteral("checkmark.circle.fill");
                break;
        }
    }
    // The other button values leave the action at `none`, so a card with the spinner offers
    // nothing to press.
    if (status.button == CardButton::connect) look.action = CardLook::Action::connect;
    if (status.button == CardButton::disconnect) look.action = CardLook::Action::disconnect;
    return look;
}

}  // namespace zavora
