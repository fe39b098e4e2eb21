// Running the event loop from a test on the GUI thread: `spin` delivers what was posted and runs
// what is pending, `rounds` times; `waitUntil` spins until `done` holds, worker threads getting
// real time between rounds, and gives up (false) after `ms` of real time. For the programs that
// link Qt.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace velmora_test {

inline void spin(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

inline bool waitUntil(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        spin(1);
        if (done()) return true;
        if (clock.elapsed() > ms) return false;
        QThread::msleep(1);
    }
    return true;
}

}  // namespace velmora_test
