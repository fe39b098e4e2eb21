// Program entry: starts the application, makes sure the core library speaks the bridge version
// this program was built for (the program stops at once otherwise), and hands over to ZavoraApp.
// SIGTERM and SIGINT quit through the window, like Sair: work that stores files finishes first.
//
// With VELMORA_PRIMEIRA_PINTURA set in the environment the program writes "pintada" on standard
// output and quits as soon as the main window's content was first painted: the start-up
// benchmark (bench/inicio.cpp) times that.
#include <QApplication>
#include <cstdio>

#include "QuitSignals.h"
#include "ZavoraApp.h"
#include "ZavoraUI/shell/MainWindow.h"
#include "bridge/Nucleo.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSAO));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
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
