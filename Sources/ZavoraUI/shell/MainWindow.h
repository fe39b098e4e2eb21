// The main window: the gate's view as its content, the title ("Velmora", or "Velmora —
// Demonstração" in demo mode), 900 × 600 at least and 1200 × 760 at first, the demo badge at the
// right end of the menu bar (a place of its own over no content; it takes no clicks), and the
// menus: Arquivo (Importar sessões…
// Ctrl+Shift+I, Abrir pasta das sessões Ctrl+Shift+O, Preferências… Ctrl+,, Sair Ctrl+Q),
// Exibir (the sidebar toggle, Ctrl+Alt+S) and Ajuda (Procurar atualizações… when an updater
// exists, Sobre o Velmora). The two file commands, and the sidebar toggle, act only while the
// gate shows the application; an action that finds no store does nothing. When an import from
// the menu ends, the keyboard is in the shown screen, on the Database's sessions table where that
// screen shows (where the imported sessions are), never back on the rail.
//
// Quitting (Sair, Ctrl+Q, closing the window, SIGTERM through `requestQuit`) never drops work
// that stores files or records: while the open store still stores a transfer, imports or
// exports, or winds a cancelled download down, the window stays up with "Terminando…" and the
// program quits when that is done.
#pragma once

#include <QCoroTask>
#include <QMainWindow>
#include <functional>

#include "ZavoraUI/shell/GateView.h"

class QAction;
class QCloseEvent;
class QLabel;

namespace zavora {

class AppGate;
class DownloadsStore;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // What "Importar sessões…" runs on the open store, to its end; the default asks for files or
    // a folder and imports them.
    using Importer = std::function<QCoro::Task<>(DownloadsStore& store, QWidget* window)>;
    static Importer importer;
    // What quitting runs once nothing is left to finish; the default quits the application.
    static std::function<void()> quitApplication;

    MainWindow(AppGate& gate, GateView::Options options, QWidget* parent = nullptr);

    GateView* gateView() const { return m_view; }
    QAction* importAction() const { return m_import; }
    QAction* openFolderAction() const { return m_openFolder; }
    QAction* preferencesAction() const { return m_preferences; }
    QAction* quitAction() const { return m_quit; }
    QAction* sidebarAction() const { return m_sidebar; }
    QAction* updatesAction() const { return m_updates; }
    QAction* aboutAction() const { return m_about; }
    QLabel* demoBadge() const { return m_badge; }

    static QString title(bool demo);

    // Quits now, or once the open store's file work is done (see above).
    void requestQuit();
    bool isFinishing() const { return m_finishing; }
    QLabel* finishingNotice() const { return m_finishingNotice; }

signals:
    void preferencesRequested();
    // The first time the window's content was painted (start-up measurements).
    void firstPainted();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showAbout();
    void finishWhenSettled();
    QCoro::Task<> importFromMenu();
    // Gives the keyboard to the shown screen's control that goes on from an import, waiting up to
    // `turnsLeft` turns of the event loop for the Database's table to show the sessions imported.
    static constexpr int importTurns = 20;
    void focusAfterImport(int turnsLeft);

    AppGate& m_gate;
    GateView* m_view;
    QAction* m_import;
    QAction* m_openFolder;
    QAction* m_preferences;
    QAction* m_quit;
    QAction* m_sidebar;
    QAction* m_updates = nullptr;
    QAction* m_about;
    QLabel* m_badge = nullptr;
    QLabel* m_finishingNotice = nullptr;
    bool m_painted = false;
    bool m_finishing = false;
    bool m_quitReady = false;
};

}  // namespace zavora
