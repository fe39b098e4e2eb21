// Keeps a window's size and position across restarts, as desktops expect of an application: the
// placement is written to the settings when the window closes (and when the program quits with
// the window still open), and given back before the window is first shown. The stored text is
// Qt's own geometry record in base64 (it knows the screen, a maximised window and a window that
// would now fall off every screen, which Qt moves back into view). A text that does not restore
// leaves the window as its owner sized it.
//
//     auto* placement = new WindowPlacement(window, settings);  // owned by the window
//     placement->restore();
//     window->show();
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace zavora {

class Settings;

class WindowPlacement : public QObject {
    Q_OBJECT
public:
    inline static const QString storageKey = QStringLiteral("janela");

    WindowPlacement(QWidget* window, Settings& settings, QString key = storageKey);

    // Gives the window its stored placement; whether there was one that Qt could apply.
    bool restore();
    // Stores the window's placement now.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<Settings> m_settings;
    QString m_key;
};

}  // namespace zavora
