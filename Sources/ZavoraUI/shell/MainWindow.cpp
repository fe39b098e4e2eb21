// The main window, its menus and the demo badge.
#include "ZavoraUI/shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>

#include "ZavoraUI/database/DatabaseTable.h"
#include "ZavoraUI/database/DatabaseView.h"
#include "ZavoraUI/database/FilePanels.h"
#include "ZavoraUI/database/Transfer.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/MessageLook.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/shell/AppGate.h"
#include "ZavoraUI/shell/ConfigPage.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
#include "ZavoraUI/shell/Updates.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

namespace {

// The menu command imports through the Database tab's importer: the same panel (files and
// folders), the same summary.
QCoro::Task<> chooseAndImport(DownloadsStore& store, QWidget* window) {
    // Guarded pointers, because the store or the window may be gone before the import ends.
    return Importer::choose(QPointer<DownloadsStore>(&store), std::make_shared<SystemFilePanels>(),
                            QPointer<QWidget>(window));
}

// A short text in a rounded pill: the demo badge (at the right end of the menu bar, a place of
// its own that covers no scroll bar, panel or frame of the content), the quitting notice.
class Pill : public QLabel {
public:
    Pill(const QString& text, const QString& accessibleName, int size, int margin, QWidget* parent)
        : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setFont(Fonts::sans(size, QFont::DemiBold));
        // The sides get more room than the top and bottom, which keeps the text clear of the
        // rounded ends. A margin of 3 gives 8 at the sides, a margin of 8 gives 18.
        setContentsMargins(2 * margin + 2, margin, 2 * margin + 2, margin);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(accessibleName);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const Palette pal = Palette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = pal.card();
        fill.setAlphaF(0.85);
        p.setPen(QPen(pal.rule(), 1));
        p.setBrush(fill);
        // Half a pixel in on each side, so the 1-pixel outline falls on whole pixels and is not
        // cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.end();
        QLabel::paintEvent(event);
    }
};

}  // namespace

// Both hooks are static, shared by all windows, and may be replaced. An empty one is tolerated:
// importFromMenu ends at once, and finishWhenSettled skips the call.
MainWindow::Importer MainWindow::importer = chooseAndImport;
std::function<void()> MainWindow::quitApplication = [] { QCoreApplication::quit(); };

QString MainWindow::title(bool demo) {
    return demo ? QStringLiteral("Velmora — Demonstração") : QStringLiteral("Velmora");
}

MainWindow::MainWindow(AppGate& gate, GateView::Options options, QWidget* parent)
    : QMainWindow(parent), m_gate(gate) {
    setWindowTitle(title(gate.demo()));
    setMinimumSize(900, 600);
    resize(1200, 760);
    m_view = new GateView(gate, std::move(options), this);
    setCentralWidget(m_view);
    // Lets eventFilter see the view's first paint.
    m_view->installEventFilter(this);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    m_import = file->addAction(QStringLiteral("Importar sessões…"));
    m_import->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    m_openFolder = file->addAction(QStringLiteral("Abrir pasta das sessões"));
    m_openFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    file->addSeparator();
    m_preferences = file->addAction(QStringLiteral("Preferências…"));
    m_preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_preferences->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    m_quit = file->addAction(QStringLiteral("Sair"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);

    QMenu* view = menuBar()->addMenu(QStringLiteral("E&xibir"));
    m_sidebar = view->addAction(QStringLiteral("Mostrar ou recolher a barra lateral"));
    m_sidebar->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));

    QMenu* help = menuBar()->addMenu(QStringLiteral("Aj&uda"));
    // Decided once, here: without an updater the entry is not made and updatesAction() stays null.
    // The hook is tested again on use, as it may have been cleared since.
    if (Updates::check) {
        m_updates = help->addAction(QStringLiteral("Procurar atualizações…"));
        connect(m_updates, &QAction::triggered, this, [] {
            if (Updates::check) Updates::check();
        });
    }
    m_about = help->addAction(QStringLiteral("Sobre o Velmora"));
    m_about->setMenuRole(QAction::AboutRole);

    // The returned task is dropped on purpose. A QCoro task starts at once and runs on without its
    // handle.
    connect(m_import, &QAction::triggered, this, [this] { importFromMenu(); });
    connect(m_openFolder, &QAction::triggered, this, [this] {
        // The store is looked up at each use, because the gate may have replaced or dropped it
        // since the menu was built.
        if (DownloadsStore* store = m_gate.store()) ConfigView::openFolder(store->storage().root());
    });
    connect(m_preferences, &QAction::triggered, this, &MainWindow::preferencesRequested);
    // Queued, so quitting starts from the event loop and not inside the menu's own handling of the
    // action.
    connect(m_quit, &QAction::triggered, this, &MainWindow::requestQuit, Qt::QueuedConnection);
    connect(m_sidebar, &QAction::triggered, this, [this] {
        if (RootView* root = m_view->root()) root->state().toggleSidebar();
    });
    connect(m_about, &QAction::triggered, this, &MainWindow::showAbout);
    connect(m_view, &GateView::contentChanged, this, &MainWindow::refresh);

    if (gate.demo()) {
        auto* corner = new QWidget(menuBar());
        auto* line = new QHBoxLayout(corner);
        line->setContentsMargins(0, 2, 8, 2);
        m_badge = new Pill(QStringLiteral("Demonstração"), QStringLiteral("Modo de demonstração"),
                           Fonts::small, 3, corner);
        line->addWidget(m_badge, 0, Qt::AlignVCenter);
        menuBar()->setCornerWidget(corner, Qt::TopRightCorner);
    }
    // The view built its first content in its constructor, before the connection above existed, so
    // that contentChanged was missed and the state is set here.
    refresh();
}

// Must run after every replacement of the content: each RootView is a new object with its own
// sidebar action, whose shortcut has to be cleared again.
void MainWindow::refresh() {
    const bool open = m_gate.store() != nullptr;
    m_import->setEnabled(open);
    m_openFolder->setEnabled(open);
    m_sidebar->setEnabled(open);
    // The root view's own shortcut would answer the same keys; the menu's is the one.
    if (RootView* root = m_view->root()) root->sidebarAction()->setShortcut(QKeySequence());
}

QCoro::Task<> MainWindow::importFromMenu() {
    DownloadsStore* store = m_gate.store();
    if (!store || !importer) co_return;
    // The window may be destroyed while the import is awaited. After co_await nothing may touch
    // this except through the guarded pointer.
    QPointer<MainWindow> self(this);
    QCoro::Task<> importing = importer(*store, this);
    co_await importing;
    if (self) self->focusAfterImport(importTurns);
}

// Looks for a DatabaseView that is the shown screen or lies inside it. While its table cannot take
// the focus, the method queues itself again with one turn less: from 20, at most 20 further calls.
// At 0 it stops waiting and calls moveTo whatever state the table is in. A hidden DatabaseView is
// treated like none.
void MainWindow::focusAfterImport(int turnsLeft) {
    RootView* root = m_view->root();
    if (!root) return;
    QWidget* detail = root->currentDetail();
    auto* database = qobject_cast<DatabaseView*>(detail);
    if (!database && detail) database = detail->findChild<DatabaseView*>();
    if (database && database->isVisible()) {
        // The sessions just stored reach the table on a later turn (an empty library shows its
        // invitation until then).
        if (!Focus::takes(database->table()->view()) && turnsLeft > 0) {
            // Queued and not looped, because the table fills from the event loop, which has to run
            // between two attempts.
            QPointer<MainWindow> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, turnsLeft] {
                    if (self) self->focusAfterImport(turnsLeft - 1);
                },
                Qt::QueuedConnection);
            return;
        }
        Focus::moveTo(database->table()->view(), database);
        return;
    }
    Focus::moveInto({detail, root->currentSidebar()});
}

// ---- Quitting --------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing takes two passes. The first is refused and starts the quitting; the second comes
    // once m_quitReady is set. In Qt 6, quit() asks the open windows to close and gives up if one
    // refuses, so this pass must be accepted.
    if (m_quitReady) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The window stays until the work that stores files is done; quitting closes it then.
    event->ignore();
    requestQuit();
}

void MainWindow::requestQuit() {
    // Repeated requests, such as Ctrl+Q followed by closing the window, must not prepare the store
    // or connect its signals twice.
    if (m_finishing) return;
    m_finishing = true;
    if (DownloadsStore* store = m_gate.store()) {
        // Comes before the question below, so quitSettled() is asked of a store already told to
        // finish. If it has nothing left to do, the program quits without showing the notice.
        store->prepareToQuit();
        if (!store->quitSettled()) {
            if (!m_finishingNotice)
                m_finishingNotice =
                    new Pill(QStringLiteral("Terminando…"),
                             QStringLiteral("Terminando de gravar as sessões antes de sair"),
                             Fonts::body, 8, this);
            // Sized first, since centring needs its final size: in a window 1200 wide, a notice
            // 140 wide goes to x = 530.
            m_finishingNotice->adjustSize();
            m_finishingNotice->move((width() - m_finishingNotice->width()) / 2,
                                    (height() - m_finishingNotice->height()) / 2);
            m_finishingNotice->show();
            m_finishingNotice->raise();
            // Nothing new starts from the window meanwhile.
            m_view->setEnabled(false);
            menuBar()->setEnabled(false);
            // These signals only prompt another look; finishWhenSettled asks the store itself.
            // destroyed covers a store that goes away before it settles, after which the other two
            // can no longer come.
            connect(store, &DownloadsStore::fileWorkChanged, this, &MainWindow::finishWhenSettled);
            connect(store, &DownloadsStore::isDownloadingChanged, this,
                    &MainWindow::finishWhenSettled);
            connect(store, &QObject::destroyed, this, &MainWindow::finishWhenSettled);
            return;
        }
    }
    finishWhenSettled();
}

void MainWindow::finishWhenSettled() {
    // Several signals may arrive after the work is done, and the quit hook must run once.
    if (m_quitReady) return;
    // No store counts as settled, so quitting from the sign-in screens goes straight through.
    if (DownloadsStore* store = m_gate.store(); store && !store->quitSettled()) return;
    // Set before the hook runs, because quitting sends a close event and closeEvent must find the
    // flag up.
    m_quitReady = true;
    if (quitApplication) quitApplication();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::Paint && !m_painted) {
        // The filter runs before the view handles the paint, so the signal is queued to go out
        // after it. The flag is set at once, so further paints queue nothing more.
        m_painted = true;
        QMetaObject::invokeMethod(this, &MainWindow::firstPainted, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showAbout() {
    auto* box = new QMessageBox(this);
    // open() returns at once and nobody keeps the box, so it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Sobre o Velmora"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Velmora"));
    box->setInformativeText(
        QStringLiteral("Baixa e analisa sessões do MyChron e do Alfano.\n") +
        ConfigView::versionText(QCoreApplication::applicationVersion(), std::nullopt));
    box->setStandardButtons(QMessageBox::Ok);
    // The icon first: setting it lays the box out anew, without the width the look gives it.
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    MessageLook::apply(box);
    box->open();
}

}  // namespace zavora
