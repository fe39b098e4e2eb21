// The registry of staged screens for velmora-telas. A screen area registers its states from a
// file of its own in tools/telas/<area>/, with a builder per state that returns the widget to
// photograph:
//
//     #include "Telas.h"
//     VELMORA_TELAS(downloadsStages) {
//         telas::add("downloads", "vazio", [](telas::Context& ctx) {
//             auto view = std::make_unique<DownloadsView>(...);  // uses ctx.settings, ctx.home
//             return view;
//         });
//     }
//
// The program renders every state in the light and the dark appearance at 1200 × 760 (or the
// size asked with --tamanho) into OUT_DIR/<screen>.<state>.<claro|escuro>.png. Names are
// lower-case words with "-" (no dots, no spaces). A builder runs after the appearance is applied;
// it gets a fresh settings file, a fresh home folder and a fixed "now" for each picture. It may
// return a widget of any size; the renderer resizes it to the picture's size, unless the stage
// asks to be pictured at the widget's own size (a dialog).
//
// A stage may carry a note: what the picture shows that its name does not say, or where the
// state it stages is not what its name suggests ("the same data as downloads.idle"). Notes go
// into the folder's LEIA-ME.txt beside the pictures and into each picture's PNG text, so whoever
// looks at two identical pictures learns why.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace zavora {
class Settings;
}

namespace zavora::telas {

struct Context {
    bool dark = false;
    QSize size;
    Settings& settings;  // a fresh settings file for this picture
    QDir home;           // an empty folder for this picture (library folders, files)
    QDateTime now;       // 2024-03-07 14:05:00 at UTC−3: the time screens show as "now"
};

using Builder = std::function<std::unique_ptr<QWidget>(Context&)>;

struct Stage {
    QString screen;
    QString state;
    Builder build;
    QString note;          // what the picture shows, when its name does not say it
    bool ownSize = false;  // pictured at the widget's size hint, not the picture's size
};

void add(const QString& screen, const QString& state, Builder build);
// The same with a note.
void add(const QString& screen, const QString& state, Builder build, const QString& note);
// A stage pictured at the size of what it builds (a dialog on its own).
void addOwnSize(const QString& screen, const QString& state, Builder build,
                const QString& note = {});
const std::vector<Stage>& stages();
// "<screen>.<state>.<claro|escuro>.png"
QString fileName(const Stage& stage, bool dark);

struct Registrar {
    explicit Registrar(void (*fn)()) { fn(); }
};

}  // namespace zavora::telas

#define VELMORA_TELAS(name)                                          \
    static void name();                                              \
    static const ::zavora::telas::Registrar name##Registrar_{&name}; \
    static void name()
