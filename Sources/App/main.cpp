// Program entry: starts the application with its identity and Qt's own texts and dates in
// Portuguese (the time locale is set before the application reads it), makes
// sure the core library speaks the bridge version this program was built for (the program stops
// at once otherwise), and hands over to ZavoraApp.
// SIGTERM and SIGINT quit through the window, like Sair: work that stores files finishes first.
//
// Qt 6.4 would load its GStreamer multimedia backend, which crashes on the first player where
// GStreamer's base plugins are missing: the FFmpeg backend is chosen before anything of Qt
// Multimedia exists (QT_MEDIA_BACKEND, unless the user set it).
//
// With VELMORA_PRIMEIRA_PINTURA set in the environment the program writes "pintada" on standard
// output and quits as soon as the main window's content was first painted: the start-up
// benchmark (bench/inicio.cpp) times that.
#include <QApplication>
#include <cstdio>

#include "QuitSignals.h"
#include "ZavoraApp.h"
#include "ZavoraUI/analysis/onboard/MediaBackend.h"
#include "ZavoraUI/shell/MainWindow.h"
#include "bridge/Nucleo.h"

int main(int argc, char** argv) {
    zavora::MediaBackend::selectFfmpeg();
    zavora::ZavoraApp::portugueseDates();
    QApplication app(argc, argv);
    zavora::ZavoraApp::identify(QStringLiteral(VELMORA_VERSAO));
    zavora::ZavoraApp::loadQtTranslations(app);
    zavora::Nucleo::checked();
    zavora::ZavoraApp program(zavora::ZavoraApp::Services::live(QApplication::arguments()));
    if (qEnvironmentVariableIsSet("VELMORA_PRIMEIRA_PINTURA")) {
        QObject::connect(&program.window(), &zavora::MainWindow::firstPainted, &app, [] {
            std::fputs("pintada\n", stdout);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    zavora::QuitSignals quitSignals([&program] { program.window().requestQuit(); });
    program.show();
    return app.exec();
}
