// The screens the keyboard actions start from, built as the program builds them: the whole
// window on the analysis tab with an onboard card on the board (the live player, the system's
// file chooser), and the screens of the picture stages (tools/telas) by name. Each scene owns its
// temporary home, settings and widgets, and shows its window at 1000 × 640.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "Telas.h"
#include "support/Settings.h"

class QAbstractButton;
class QDialog;

namespace zavora {
class OnboardCard;
class RootView;
namespace telas {
class AnalysisFixture;
}
}  // namespace zavora

namespace keyboardtest {

struct Scene {
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    QTemporaryDir dir;
    std::unique_ptr<zavora::Settings> settings;
    std::unique_ptr<zavora::telas::Context> context;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<zavora::telas::AnalysisFixture> fixture;  // the onboard scenes'
    zavora::RootView* root = nullptr;                         // the onboard scenes'
    QString video;                                            // the onboard scenes' clip

    QDir home() const { return context->home; }
    // Shows the window at 1000 × 640, active.
    void show();
    zavora::OnboardCard* card() const;
};

// The staged screen "<screen>.<state>" of the pictures.
std::unique_ptr<Scene> staged(const QString& name);

enum class VideoState { none, free, synced, missing };
// The window on the analysis tab, one session open, an onboard card beside the chart: its video
// (a numbered clip in ~/Vídeos/Cartão SD) not linked, linked but not synchronised, synchronised,
// or linked at a path that is gone.
std::unique_ptr<Scene> onboard(VideoState video);

// ---- acting by keyboard

// The shown button of `root`'s window (or its popups and dialogs) titled or named `title`.
QAbstractButton* button(QWidget* root, const QString& title);
// Gives `w` the focus as Tab would and presses `key` on it.
void press(QWidget* w, int key = 0x20 /* Qt::Key_Space */);
// The dialog shown over `window` (a file chooser, an alert, a sheet), if any.
QDialog* dialogOver(QWidget* window);
// Presses the button titled `title` of the alert or sheet over `window` by keyboard.
void answer(QWidget* window, const QString& title);
// Types `path` into the file chooser over `window` and presses Return.
void chooseFile(QWidget* window, const QString& path);
// Double-clicks the file `path` in the list of the file chooser over `window` (its folder is
// shown first).
void doubleClickFile(QWidget* window, const QString& path);
// Presses Escape in whatever has the focus.
void escape();
// The window manager gives `window` back the activation after a dialog or popup closed.
void windowBack(QWidget* window);
// Spins the event loop until `done` (at most `ms`); false when it did not come.
bool spinUntil(const std::function<bool()>& done, int ms = 15000);
// Presses `button` by keyboard and picks `title` in the menu it opens (arrows and Return); the
// menu may run a loop of its own (a tool button's) or not.
void pickFromMenu(QWidget* button, const QString& title);
// Clicks `button` and then `title` in the menu it opens, with the mouse.
void clickInMenu(QWidget* button, const QString& title);

}  // namespace keyboardtest
