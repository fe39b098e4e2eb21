// Program entry: starts the application, makes sure the core library speaks the bridge version
// this program was built for (the program stops at once otherwise), and opens the main window.
#include <QApplication>
#include <QMainWindow>

#include "bridge/Nucleo.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zavora::Nucleo::checked();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
