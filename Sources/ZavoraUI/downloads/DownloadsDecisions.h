// What the downloads screen shows, decided apart from the widgets so each rule has a table test:
// a row's download phase and its status text, the download button's look and whether it takes a
// click, the select-all box of the table's header, which marks the screen acts on (only the
// marked rows it shows; the others are counted so the screen can say they are left out), and the
// look of a device card's status line.
//
// The widgets paint what these functions answer and call the store with the ids they give; none
// of them keeps a copy of the store's state.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "devices/DeviceState.h"
#include "downloads/DownloadRecords.h"

namespace zavora {

// The download phase of a row as the table shows it.
enum class RowPhase { new_, queued, running, failed, done };

// First match: downloaded → done; an error text → failed; a progress → running; no run → new;
// in the run → queued; else new.
RowPhase rowPhase(const SessionRow& row, bool isDownloading, bool inRun);
// "Nova", "Na fila", the percentage ("42%"), "Erro", "Baixada".
QString phaseText(RowPhase phase, std::optional<double> progress);
// 100 × progress rounded half away from zero, within 0…100, then "%"; no progress reads "0%".
QString percentText(std::optional<double> progress);
// The help of a failed row: its error text, or "Falha no download".
QString failureHelp(const std::optional<QString>& error);
// What a failed row's cell shows: a refusal of the whole library (the same on every row, told
// whole in the row's help and in the window's banner) in a few words that fit; any other reason
// as the help.
QString failureReason(const std::optional<QString>& error);
// A row whose session the library holds under a record this version cannot read: the status
// cell's text and its help.
QString unreadableRecordText();
QString unreadableRecordHelp();
// A tooltip that shows `text` as it is: Qt takes a tooltip that looks like markup for rich text,
// so the text goes escaped inside an explicit rich-text wrapper.
QString plainTip(const QString& text);

// "Baixar novas", "Baixar 1 selecionada", "Baixar N selecionadas".
QString downloadLabel(int marked);

struct DownloadButtonInputs {
    int marked = 0;  // marked rows among the rows shown
    bool isDownloading = false;
    bool autoBusy = false;
    bool hasRows = false;  // the store has rows (of any device)
    int newCount = 0;      // new rows of the whole store
    std::optional<OverallProgress> progress;
    bool loggersRefused = false;  // the window leaves the loggers alone (its library is elsewhere)
};

struct DownloadButtonState {
    enum class Look { allDone, starting, progress, ready };
    Look look = Look::ready;
    QString icon;
    QString text;
    bool enabled = false;
    double opacity = 1;
    double fraction = 0;           // the deep-orange bar, for `progress`
    bool downloadsMarked = false;  // a click fetches the marked rows, else the new ones

    bool operator==(const DownloadButtonState&) const = default;
};

DownloadButtonState downloadButtonState(const DownloadButtonInputs& in);

// What the screen shows in place of its sessions in a window that leaves the loggers alone: that
// it does not look for them, then the store's reason (`DownloadsStore::loggerRefusal`).
QString loggerRefusalText(const QString& refusal);

// The select-all box over `rows` (the rows shown): its targets are the new rows, or every row
// when none is new.
struct SelectAllState {
    QStringList targets;
    int marked = 0;  // targets that are selected
    Qt::CheckState box = Qt::Unchecked;
    bool enabled = false;
    QString help;

    bool operator==(const SelectAllState&) const = default;
};

SelectAllState selectAllState(const QList<SessionRow>& rows, const QSet<QString>& selected);
// The same with the rows' ids worked out beforehand (`ids[i]` is `rows[i].id()`).
SelectAllState selectAllState(const QList<SessionRow>& rows, const QStringList& ids,
                              const QSet<QString>& selected);

// The marks the screen acts on: the selected rows it shows, in the selection's order, and how
// many selected rows of the store it does not show (another device or day, or a filter).
struct ShownMarks {
    QStringList shown;
    int hidden = 0;

    bool operator==(const ShownMarks&) const = default;
};

ShownMarks shownMarks(const QStringList& selected, const QList<SessionRow>& storeRows,
                      const QList<SessionRow>& shownRows);
// "" for none; "1 sessão marcada fora desta lista não entra no download." and the plural.
QString hiddenMarksText(int hidden);

// The status line of a device card.
struct CardLook {
    enum class Icon { spinner, dot, symbol };
    enum class Action { none, connect, disconnect };
    Icon icon = Icon::symbol;
    QString symbol;            // for `symbol`
    bool stateColour = false;  // the device state's colour, else the status green
    Action action = Action::none;

    bool operator==(const CardLook&) const = default;
};

CardLook cardLook(std::optional<DeviceState> state, const DeviceCardStatus& status);

// Whether the sidebar shows "Procurando..." with its turning mark: while the store searches
// (no device connected or downloading) and no card offers "Conectar" (a dash found and ready is
// not being searched for; the line would read as if it were missing).
bool showsSearchingLine(bool storeSearches, int cardsOfferingConnect);

}  // namespace zavora
