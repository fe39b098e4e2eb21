// The detail of the Downloads tab: the title "Download" with the download button (and "Cancelar"
// while a run is under way), a rule, the "Sessões" row with the two filters ("Somente novas",
// "Somente voltas válidas", bound to the store's flags), and the sessions table, which takes the
// rest of the height.
//
// The rows it shows are handed in (`setRows`: the shown device's visible rows, maybe one day's),
// by a host that does so on every change of the store's rows (DownloadsTab);
// the download button counts only the marked rows among them, and a click downloads exactly
// those, or every new session of the connected loggers when none is marked. Marked rows that are
// not shown (another device or day, a filter) are left out of both, and a line beside "Sessões"
// says how many there are. Everything else is read from the store on its change signals. In a
// window that leaves the loggers alone (another window holds the library) the reason stands in
// place of the table, and the download button does not take a click.
#pragma once

#include <QList>
#include <QWidget>

#include "ZavoraUI/downloads/DownloadsDecisions.h"
#include "downloads/DownloadRecords.h"

class QLabel;
class QPushButton;

namespace zavora {

class CheckToggle;
class DownloadButton;
class DownloadsStore;
class SessionsTable;
class Settings;

class DownloadsView : public QWidget {
    Q_OBJECT
public:
    DownloadsView(DownloadsStore& store, Settings& settings, QWidget* parent = nullptr);

    void setRows(const QList<SessionRow>& rows);
    const QList<SessionRow>& rows() const { return m_rows; }

    DownloadButton* downloadButton() const { return m_button; }
    QPushButton* cancelButton() const { return m_cancel; }
    CheckToggle* onlyNewBox() const { return m_onlyNew; }
    CheckToggle* validLapsBox() const { return m_validLaps; }
    QLabel* hiddenMarksLabel() const { return m_hiddenMarks; }
    SessionsTable* table() const { return m_table; }
    // Why this window lists no sessions (shown in place of the table while the store leaves the
    // loggers alone).
    QLabel* loggerRefusalLabel() const { return m_loggerRefusal; }

    // The marks the button acts on.
    ShownMarks marks() const;

public slots:
    void refresh();
    // What a click on the download button does.
    void startDownload();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DownloadsStore& m_store;
    QList<SessionRow> m_rows;
    DownloadButton* m_button;
    QPushButton* m_cancel;
    CheckToggle* m_onlyNew;
    CheckToggle* m_validLaps;
    QLabel* m_hiddenMarks;
    SessionsTable* m_table;
    QWidget* m_tableFrame;
    QLabel* m_loggerRefusal;
};

}  // namespace zavora
