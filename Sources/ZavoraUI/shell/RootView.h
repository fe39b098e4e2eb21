// The main window's content once the gate holds a downloads store: the icon rail, the sidebar
// column (resizable between 220 and 420 px by the divider on its trailing edge, hideable with the
// sidebar toggle), and the detail column with the notice banners above the chosen tab's screen.
//
// The notices of the cloud (the general notice, the update request) come with a profile read, at
// any moment: while the pointer is over the detail column, a change of them waits until it leaves
// (or the tab changes), so a banner never pushes the page under a click about to land. Where the
// pointer is counts, not only the Enter and Leave it sent: a page that appeared under a resting
// pointer has had none. A profile
// read where there was none (the window opening, a sign-in) shows them at once.
//
// It owns the window's navigation state (RootState) and the cross-screen actions (Navigation),
// builds each tab's panes through the routing table (TabScreens), and ties the window's life to
// the store and the open analysis: when it first shows, it restores the open analysis and starts
// the store's network watch, device search and local-network check; when the application quits,
// goes inactive, or the view goes away, it saves the open analysis; going away also stops the
// search. All of that only for a store with `refreshOnOpen` (the live and demo stores; never a
// staged store or another account's copy). The tasks it starts hold QPointers: the view or the
// store may be gone when they resume.
#pragma once

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

#include "ZavoraUI/nav/MainTab.h"
#include "ZavoraUI/nav/Sections.h"
#include "ZavoraUI/nav/TabScreens.h"

class QAction;
class QStackedWidget;
class QVBoxLayout;

namespace zavora {

class AnalysisState;
class DownloadsStore;
class IconRail;
class Navigation;
class NoticeBanner;
class Palette;
class RootState;
class Settings;
class SidebarDivider;

class RootView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<MainTab> tab;                      // a tab shown until the user picks one
        std::optional<DatabaseSection> databaseSection;  // likewise for the Database section
        QSet<QString> databaseSelection;
        AnalysisState* analysis = nullptr;  // none: the view makes its own
        Settings* settings = nullptr;       // none: the program's settings
    };

    RootView(DownloadsStore& store, Options options, QWidget* parent = nullptr);
    explicit RootView(DownloadsStore& store, QWidget* parent = nullptr);
    ~RootView() override;

    RootState& state() const { return *m_state; }
    Navigation& navigation() const { return *m_navigation; }
    AnalysisState& analysis() const { return *m_analysis; }
    IconRail* rail() const { return m_rail; }
    // "Mostrar ou recolher a barra lateral", Ctrl+Alt+S; the window puts it in its "Exibir" menu.
    QAction* sidebarAction() const { return m_sidebarAction; }
    QWidget* sidebarColumn() const;
    QWidget* currentSidebar() const;
    QWidget* currentDetail() const;
    QList<NoticeBanner*> banners() const;
    SidebarDivider* divider() const { return m_divider; }

    // The colour a remote notice names: "vermelho" red, "cinza" grey, anything else orange.
    static QColor noticeColor(const QString& name, const Palette& palette);

    // Saves the open analysis (only for a store with `refreshOnOpen`).
    void saveAnalysis();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTab();
    void dropAnalysisPanes();
    void applySidebar();
    // Rebuilds the banners; unless `now`, a change waits while the pointer is over the detail.
    void refreshBanners(bool now = true);
    bool pointerOverDetail() const;
    void devicesChanged();
    void placeDivider();
    void goingAway();

    QPointer<DownloadsStore> m_store;
    Settings& m_settings;
    std::unique_ptr<AnalysisState> m_ownAnalysis;
    AnalysisState* m_analysis;
    std::unique_ptr<Navigation> m_navigation;
    std::unique_ptr<RootState> m_state;
    IconRail* m_rail;
    QWidget* m_sidebarColumn;
    QStackedWidget* m_sidebars;
    QWidget* m_detailColumn;
    QVBoxLayout* m_bannerBox;
    QString m_bannersShown;  // what the banners say, to tell a change from a repeat
    // Why this window may not write its library (another window holds it, or its folder refuses
    // writes), found when the window opened; told once, until the user dismisses it.
    std::optional<QString> m_libraryRefusal;
    bool m_bannersHeld = false;
    QTimer m_heldCheck;  // while held: is the pointer still over the detail?
    bool m_pointerInDetail = false;
    bool m_hadProfile = false;  // the sync driver held a profile at its last change
    QStackedWidget* m_details;
    SidebarDivider* m_divider;
    QAction* m_sidebarAction;
    std::map<MainTab, TabPanes> m_panes;
    QStringList m_connected;
    bool m_started = false;
    bool m_focusPlaced = false;
    bool m_gone = false;
};

// The 9 px wide grip on the sidebar's trailing edge, drawn as a 1 px rule; dragging it resizes
// the sidebar from the width it had when the drag began.
class SidebarDivider : public QWidget {
    Q_OBJECT
public:
    SidebarDivider(RootState& state, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    RootState& m_state;
    std::optional<double> m_startWidth;
    double m_startX = 0;
};

}  // namespace zavora
