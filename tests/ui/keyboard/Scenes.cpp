// The keyboard tests' scenes (see Scenes.h).
#include "Scenes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileDialog>
#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QListView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include "Keyboard.h"
#include "VideoFixture.h"
#include "ZavoraUI/analysis/onboard/OnboardCard.h"
#include "ZavoraUI/kit/Theme.h"
#include "ZavoraUI/nav/MainTab.h"
#include "ZavoraUI/shell/RootView.h"
#include "analysis/AnalysisFixture.h"
#include "analysis/model/AnalysisState.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"

using namespace zavora;

namespace keyboardtest {

namespace {

const QSize sceneSize(1000, 640);

// Drops every mnemonic mark, so "&Salvar" compares equal to "Salvar". A doubled "&&" goes too,
// leaving no ampersand at all.
QString title(const QAbstractButton* b) {
    QString t = b->text();
    t.remove(u'&');
    return t;
}

}  // namespace

// The home folder and the settings come first because the context is built from both. The clock is
// pinned to 14:05 on 7 March 2024 at three hours behind UTC, so what reads the context's time is
// the same on every run.
Scene::Scene() {
    Theme::instance().setDark(false);
    QDir().mkpath(dir.filePath(QStringLiteral("home")));
    settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
    context = std::make_unique<telas::Context>(
        telas::Context{false, sceneSize, *settings, QDir(dir.filePath(QStringLiteral("home"))),
                       QDateTime(QDate(2024, 3, 7), QTime(14, 5), QTimeZone(-3 * 3600))});
}

// The window goes before the fixture: in an onboard scene its RootView was built on the fixture's
// store and analysis state, which must outlive it.
Scene::~Scene() {
    window.reset();
    keyboard::settle();
    fixture.reset();
    keyboard::settle();
}

void Scene::show() {
    window->resize(sceneSize);
    window->show();
    QApplication::setActiveWindow(window.get());
    keyboard::settle();
}

OnboardCard* Scene::card() const { return window ? window->findChild<OnboardCard*>() : nullptr; }

// Matches `name` against screen, a dot and state, so "mapas.escolher-volta" finds screen "mapas"
// in state "escolher-volta". The first match is built; an unknown name gives nullptr.
std::unique_ptr<Scene> staged(const QString& name) {
    auto scene = std::make_unique<Scene>();
    for (const telas::Stage& stage : telas::stages()) {
        if (stage.screen + u'.' + stage.state != name) continue;
        scene->window = stage.build(*scene->context);
        break;
    }
    if (!scene->window) return nullptr;
    // Must be off before show(), since a widget with this attribute is not put on the screen.
    scene->window->setAttribute(Qt::WA_DontShowOnScreen, false);
    scene->show();
    return scene;
}

// Layout card, video file and database entry are all in place before the RootView is built over
// them. Gives nullptr when the video can't be written or the window has no onboard card.
std::unique_ptr<Scene> onboard(VideoState video) {
    auto scene = std::make_unique<Scene>();
    scene->fixture = std::make_unique<telas::AnalysisFixture>(*scene->context);
    scene->fixture->open(1);
    AnalysisState& state = scene->fixture->state();
    state.layout().addCard(AnalysisCard::Kind::video, std::nullopt);
    const QString folder = scene->home().filePath(QStringLiteral("Vídeos/Cartão SD"));
    QDir().mkpath(folder);
    // This file is written for every VideoState. `missing` differs only in linking the session to
    // GX010041.MP4, a name that is not written here.
    scene->video = folder + QStringLiteral("/GX010042.MP4");
    videofixture::Spec spec;
    spec.frames = 360;
    if (!videofixture::write(scene->video, spec)) return nullptr;
    // The lap, its span and its session are dereferenced unchecked, so open(1) has to leave a
    // reference lap.
    const LapKey lap = *state.reference();
    const double start = state.lapSpan(lap)->lower;
    SessionDatabase& db = scene->fixture->store().database();
    const QString session = *state.sessionID(lap);
    switch (video) {
        case VideoState::none:
            break;
        case VideoState::free:
            db.setVideo(session, SessionVideo{scene->video, std::nullopt});
            break;
        case VideoState::synced:
            // The stored time is 2 seconds less than the lap's start: a lap starting at 95.0
            // stores 93.0. `free` links the same file with no time.
            db.setVideo(session, SessionVideo{scene->video, start - 2.0});
            break;
        case VideoState::missing:
            db.setVideo(session,
                        SessionVideo{folder + QStringLiteral("/GX010041.MP4"), start - 2.0});
            break;
    }
    RootView::Options options;
    options.tab = MainTab::analise;
    options.analysis = &state;
    options.settings = scene->settings.get();
    auto* root = new RootView(scene->fixture->store(), options);
    scene->root = root;
    // The scene's window owns the view from here; `root` is only a typed pointer to it.
    scene->window.reset(root);
    scene->show();
    OnboardCard* card = scene->card();
    if (!card) return nullptr;
    // Missing, unplayable and empty end the wait as well, because a card in those states would not
    // become ready. Otherwise the player must be ready with no seek running or wanted, so tests
    // start from a still frame.
    spinUntil([card] {
        const OnboardPlayer& p = card->player();
        const auto s = p.status();
        if (s == OnboardPlayer::Status::missing || s == OnboardPlayer::Status::unplayable ||
            s == OnboardPlayer::Status::empty)
            return true;
        return s == OnboardPlayer::Status::ready && !p.seeking() && !p.wanted();
    });
    keyboard::settle();
    return scene;
}

QAbstractButton* button(QWidget* root, const QString& wanted) {
    // The root's own window is searched first, so its button wins over one of the same title in
    // another visible top-level window, such as a dialog.
    QList<QWidget*> places{root->window()};
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != root->window()) places.append(top);
    for (QWidget* place : places) {
        for (QAbstractButton* b : place->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && (title(b) == wanted || b->accessibleName() == wanted)) return b;
        }
    }
    return nullptr;
}

void press(QWidget* w, int key) {
    if (!w) return;
    w->setFocus(Qt::TabFocusReason);
    keyboard::settle();
    // The key goes to whichever widget holds the focus after settling, which may be a focus proxy
    // rather than `w`; `w` itself is used when nothing has it.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    QTest::keyClick(target, Qt::Key(key));
    keyboard::settle();
}

QDialog* dialogOver(QWidget* window) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(top);
        if (d && d->isVisible() && d != window->window()) return d;
    }
    return nullptr;
}

// Only the visible title is compared here, not the accessible name as in button(). Without an open
// dialog nothing happens.
void answer(QWidget* window, const QString& wanted) {
    QDialog* d = dialogOver(window);
    if (!d) return;
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && title(b) == wanted) {
            press(b);
            break;
        }
    }
    keyboard::settle();
    windowBack(window);
}

void chooseFile(QWidget* window, const QString& path) {
    auto* d = qobject_cast<QFileDialog*>(dialogOver(window));
    if (!d) return;
    // "fileNameEdit" is the object name inside Qt's own file dialog; a native dialog has no such
    // child, and the call then does nothing.
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) return;
    edit->setFocus(Qt::TabFocusReason);
    edit->setText(path);
    QTest::keyClick(edit, Qt::Key_Return);
    keyboard::settle();
    windowBack(window);
}

void doubleClickFile(QWidget* window, const QString& path) {
    auto* d = qobject_cast<QFileDialog*>(dialogOver(window));
    if (!d) return;
    const QFileInfo file(path);
    d->setDirectory(file.absolutePath());
    auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
    auto* model = d->findChild<QFileSystemModel*>();
    if (!list || !model) return;
    QModelIndex at;
    // QFileSystemModel fills a folder in the background, so the row may not exist yet. The index
    // is mapped through the proxy, if there is one, because the list shows the proxy's rows.
    spinUntil(
        [&] {
            at = model->index(file.absoluteFilePath());
            if (auto* proxy = d->proxyModel()) at = proxy->mapFromSource(at);
            return at.isValid() && list->visualRect(at).isValid();
        },
        5000);
    if (!at.isValid()) return;
    list->scrollTo(at);
    // Read after scrollTo, which moves the row. The rectangle is in viewport coordinates, hence
    // the clicks on the viewport.
    const QPoint centre = list->visualRect(at).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    keyboard::settle();
    windowBack(window);
}

// Falls back from the focused widget to the open popup, then to the active window.
void escape() {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activePopupWidget();
    if (!target) target = QApplication::activeWindow();
    if (target) QTest::keyClick(target, Qt::Key_Escape);
    keyboard::settle();
}

void windowBack(QWidget* window) {
    keyboard::settle();
    // While a popup or another dialog is still open, it keeps the activation.
    if (QApplication::activePopupWidget() || dialogOver(window)) return;
    QApplication::setActiveWindow(window->window());
    keyboard::settle();
}

bool spinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one already true returns at once, and one met
    // during the last pass still counts.
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Yields to worker threads, whose results the next pass delivers, instead of spinning at
        // full load.
        QThread::msleep(1);
    }
    return true;
}

namespace {

// Picks `wanted` in the menu shown now; false when no menu is shown.
bool pickInMenu(const QString& wanted) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return false;
    // One look more than there are actions: a fresh menu may have none active, so the first Down
    // only reaches the first item. With 4 actions, the fifth look sees the last.
    for (int i = 0; i < menu->actions().size() + 1; ++i) {
        QAction* a = menu->activeAction();
        if (a && a->text().remove(u'&') == wanted) {
            QTest::keyClick(menu, Qt::Key_Return);
            return true;
        }
        QTest::keyClick(menu, Qt::Key_Down);
    }
    // No item matched. Closing ends a menu's blocking loop, and true tells the caller to stop
    // polling.
    menu->close();
    return true;
}

}  // namespace

void pickFromMenu(QWidget* button, const QString& wanted) {
    bool picked = false;
    int tries = 0;
    std::function<void()> poll;
    // Captures locals by reference and queues itself again, so pickFromMenu must not return while
    // a poll is pending. 200 tries 5 ms apart take about a second, well within the 5000 ms wait
    // below.
    poll = [&] {
        if (pickInMenu(wanted))
            picked = true;
        else if (++tries < 200)
            QTimer::singleShot(5, poll);
    };
    // Queued before the press, because a menu run with exec() keeps press() from returning; the
    // timer then fires inside the menu's loop.
    QTimer::singleShot(0, poll);
    press(button);  // returns once a menu with a loop of its own has closed
    spinUntil([&] { return picked || tries >= 200; }, 5000);
    keyboard::settle();
}

// For menus that open without blocking, since mouseClick has to return before the item can be
// clicked.
void clickInMenu(QWidget* button, const QString& wanted) {
    QTest::mouseClick(button, Qt::LeftButton);
    keyboard::settle();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
        if (a->text().remove(u'&') == wanted) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            break;
        }
    keyboard::settle();
}

}  // namespace keyboardtest
