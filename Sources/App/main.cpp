// Program entry: starts the application, makes sure the core library speaks the bridge version
// this program was built for (the program stops at once otherwise), and hands over to ZavoraApp.
#include <QApplication>

#include "ZavoraApp.h"
#include "bridge/Nucleo.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSAO));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    zavora::Nucleo::checked();
    zavora::ZavoraApp program(zavora::ZavoraApp::Services::live(QApplication::arguments()));
    program.show();
    return app.exec();
}
