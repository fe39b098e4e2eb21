// velmora-telas OUT_DIR [FILTER…] | --list: renders every registered screen state in the light
// and the dark appearance into PNG files, for people to look at. Runs on the offscreen platform
// with the embedded fonts, the time zone fixed at UTC−3 (São Paulo), animation off and a
// throw-away home and settings file, so two runs draw the same pictures.
//
// FILTER keeps the stages whose "<screen>.<state>" starts with one of the given texts. `--list`
// prints the file names that a run would write, one per line. Exit status 1 when a builder fails
// or a picture cannot be written.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "Telas.h"
#include "ZavoraUI/kit/Theme.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

constexpr QSize pictureSize(1200, 760);

bool selected(const telas::Stage& stage, const QStringList& filters) {
    if (filters.isEmpty()) return true;
    const QString name = stage.screen + u'.' + stage.state;
    for (const QString& f : filters) {
        if (name.startsWith(f)) return true;
    }
    return false;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool render(const telas::Stage& stage, bool dark, const QDir& out, const QString& scratch) {
    Theme::instance().setDark(dark);
    const QString folder =
        scratch + u'/' + stage.screen + u'.' + stage.state + (dark ? "-e" : "-c");
    QDir().mkpath(folder + QStringLiteral("/home"));
    Settings settings(folder + QStringLiteral("/velmora.conf"));
    telas::Context ctx{dark, pictureSize, settings, QDir(folder + QStringLiteral("/home")),
                       QDateTime(QDate(2024, 3, 7), QTime(14, 5), QTimeZone(-3 * 3600))};
    std::unique_ptr<QWidget> widget;
    try {
        widget = stage.build(ctx);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(telas::fileName(stage, dark)), e.what());
        return false;
    }
    if (!widget) {
        std::fprintf(stderr, "%s: no widget\n", qPrintable(telas::fileName(stage, dark)));
        return false;
    }
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->resize(pictureSize);
    widget->show();
    QApplication::setActiveWindow(widget.get());
    settle();
    const QImage picture = widget->grab().toImage();
    widget.reset();
    settle();
    const QString path = out.filePath(telas::fileName(stage, dark));
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "%s: cannot write\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", QDir(QStringLiteral("/usr/share/zoneinfo/America/Sao_Paulo")).exists()
                      ? QByteArray("America/Sao_Paulo")
                      : QByteArray("<-03>3"));
    qputenv("QT_SCALE_FACTOR", "1");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    qputenv("HOME", scratch.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")).toLocal8Bit());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QStringList args = QApplication::arguments().mid(1);
    const bool list = args.removeAll(QStringLiteral("--list")) > 0;
    if (!list && args.isEmpty()) {
        std::fprintf(stderr, "uso: velmora-telas PASTA [FILTRO…] | --list [FILTRO…]\n");
        return 2;
    }
    const QString outPath = list ? QString() : args.takeFirst();
    if (list) {
        for (const telas::Stage& stage : telas::stages()) {
            if (!selected(stage, args)) continue;
            for (const bool dark : {false, true}) {
                std::printf("%s\n", qPrintable(telas::fileName(stage, dark)));
            }
        }
        return 0;
    }
    QDir out(outPath);
    if (!QDir().mkpath(outPath)) {
        std::fprintf(stderr, "%s: cannot create\n", qPrintable(outPath));
        return 1;
    }
    Settings::useStandardFile(scratch.filePath(QStringLiteral("config/velmora.conf")));
    Theme::instance().install(false);
    Theme::instance().setAnimationsEnabled(false);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);

    bool ok = true;
    for (const telas::Stage& stage : telas::stages()) {
        if (!selected(stage, args)) continue;
        for (const bool dark : {false, true}) {
            ok = render(stage, dark, out, scratch.path()) && ok;
        }
    }
    return ok ? 0 : 1;
}
