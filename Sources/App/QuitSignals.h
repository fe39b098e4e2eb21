// SIGTERM (the session manager logging out, `kill`) and SIGINT (Ctrl+C in a terminal) quit the
// program the way the window's Sair does, so work that stores files or records finishes first.
// The signal handler only writes a byte to a pipe; the event loop reads it and runs `quit` on the
// GUI thread. A second signal while quitting is ignored (SIGKILL still ends the program).
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace zavora {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    std::function<void()> m_quit;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace zavora
