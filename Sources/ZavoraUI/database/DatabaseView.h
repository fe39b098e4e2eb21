// The sessions screen of the Database tab: the header ("Sessões", import, export, search, order),
// the statistics of the shown sessions, the title row (the chosen group or "Todas as sessões",
// the count, the marks the search or the group hide, "Limpar seleção"), the session table with a
// section per group (per category inside a chosen championship) and, while sessions are marked,
// the inspector beside it. An empty library shows an invitation to import instead. Files dropped
// anywhere on the screen are imported; removing sessions asks first. Escape closes the inspector
// (not while it holds unsaved edits). A narrow header shows the import and export buttons as
// icons, then puts the search and the order on a row of their own (HeaderFit).
//
// Everything the screen shows comes from the tab's browser (the searched sessions) and shared
// state (grouping, group, order, marks); what it changes goes to that state, the downloads store
// or the importer and exporter. Export, removal and the inspector reach only the marked sessions
// that are shown. While a download runs, removal is disabled with the reason; a removal that the
// store could not do (a download started meanwhile, a file the trash refused) is told in an alert
// and leaves those sessions marked.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

#include "ZavoraUI/database/ScreenRules.h"
#include "library/DatabaseEntry.h"

class QLabel;
class QMessageBox;
class QMimeData;
class QStackedWidget;
class QHBoxLayout;

namespace zavora {

class AnalysisLayout;
class DatabaseBrowser;
class DatabaseInspector;
class DatabaseTable;
class DesktopActions;
class DropOverlay;
class FilePanels;
class HeaderButton;
class HeaderSearch;
class LinkButton;
class Navigation;
class Settings;
class StatsRow;

struct DatabaseServices {
    std::shared_ptr<FilePanels> panels;       // the system's file panels when absent
    std::shared_ptr<DesktopActions> desktop;  // the system's file manager when absent
    // Opens a stored session in the analysis; absent: the table offers no "Abrir na Análise".
    std::function<void(const DatabaseEntry&)> openAnalysis;
    // The window's cross-screen actions; absent in tests and pictures that have no window.
    Navigation* navigation = nullptr;
    // The saved analysis views a renamed math channel follows; absent: no views to update.
    AnalysisLayout* analysisLayout = nullptr;
};

class DatabaseView : public QWidget {
    Q_OBJECT
public:
    DatabaseView(std::shared_ptr<DatabaseBrowser> browser, Settings& settings,
                 DatabaseServices services, QWidget* parent = nullptr);
    ~DatabaseView() override;

    // The shown sessions (every group's, in order) and the marked ones among them.
    const QList<DatabaseEntry>& shown() const { return m_shown; }
    QList<DatabaseEntry> actedOn() const;

    // Asks to remove the sessions (the confirmation opens); refused with a note while a download
    // runs.
    void requestRemoval(const QSet<QString>& ids);
    // The confirmed removal of the sessions awaiting it.
    void remove(bool deleteFiles);
    QCoro::Task<> importPaths(QStringList paths);
    QCoro::Task<> exportSessions(QSet<QString> ids);
    // The local files of a drag's data; links to anything else are left out.
    static QStringList localPaths(const QMimeData* data);

    HeaderButton* importButton() const { return m_import; }
    HeaderButton* exportButton() const { return m_export; }
    HeaderButton* sortButton() const { return m_sort; }
    HeaderSearch* searchField() const { return m_search; }
    StatsRow* stats() const { return m_stats; }
    DatabaseTable* table() const { return m_table; }
    DatabaseInspector* inspector() const;
    QLabel* titleLabel() const { return m_title; }
    // Escape: closes the inspector, as its close button does, unless it holds unsaved edits;
    // whether it closed.
    bool closeInspector();
    // How the header fits its width now.
    HeaderFit::Form headerForm() const { return m_headerForm; }
    QLabel* countLabel() const { return m_count; }
    QLabel* hiddenMarksLabel() const { return m_hidden; }
    LinkButton* clearSelectionButton() const { return m_clear; }
    bool showsEmptyState() const;
    bool isDropping() const { return m_dropping; }
    void setDropping(bool dropping);
    const QSet<QString>& removing() const { return m_removing; }
    QMessageBox* removalDialog() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    void fitHeader();
    QWidget* buildEmptyState();
    QWidget* buildContent(Settings& settings);
    void refresh();
    void refreshMarks();
    void refreshInspector();
    QCoro::Task<> confirmRemoval(QSet<QString> ids);
    QCoro::Task<> chooseImport();

    std::shared_ptr<DatabaseBrowser> m_browser;
    DatabaseServices m_services;
    QList<DatabaseEntry> m_shown;
    QSet<QString> m_removing;
    bool m_dropping = false;
    int m_importing = 0;
    int m_exporting = 0;

    QLabel* m_headerTitle = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QHBoxLayout* m_headerSecond = nullptr;
    HeaderFit::Form m_headerForm = HeaderFit::Form::full;
    HeaderButton* m_import = nullptr;
    HeaderButton* m_export = nullptr;
    HeaderSearch* m_search = nullptr;
    HeaderButton* m_sort = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_content = nullptr;
    StatsRow* m_stats = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_hidden = nullptr;
    LinkButton* m_clear = nullptr;
    DatabaseTable* m_table = nullptr;
    QHBoxLayout* m_row = nullptr;
    QPointer<DatabaseInspector> m_inspector;
    DropOverlay* m_overlay = nullptr;
    QPointer<QMessageBox> m_removalBox;
};

}  // namespace zavora
