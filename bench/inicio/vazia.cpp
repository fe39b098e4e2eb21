// The start-up benchmark's yardstick: the least a Qt Widgets program does before its first
// painted window (an application object and an empty main window with one label), reporting the
// first paint the same way velmora does.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <cstdio>

namespace {
class Window : public QMainWindow {
public:
    Window() {
        setCentralWidget(new QLabel(QStringLiteral("Velmora")));
        resize(1200, 760);
        centralWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    std::fputs("pintada\n", stdout);
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_done = false;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w;
    w.show();
    return app.exec();
}
