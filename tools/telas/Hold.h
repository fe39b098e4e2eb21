// Work that a picture shows unfinished (a session being read, a video being opened) waits on a
// Hold: `wait()` ends when the hold is released, at the latest when the hold is destroyed with
// the stage that owns it. The waiting coroutines then run to their end in the next turn of the
// event loop (the picture program settles the loop after each stage and before it exits) and
// free their frames, instead of staying suspended until the program ends.
//
// Each wait is on a signal of a gate that lives in the waiting coroutine's own frame, so the
// queued resume always finds its gate alive, however soon after the release the hold and its
// owner go. Code that resumes after a wait must not touch the hold's owner; the program's
// coroutines check a QPointer to themselves before they go on. `HoldGate::alive()` says how many
// waits have not ended: none once the last stage has gone and the loop has settled.
//
//     class StillBackend final : public VideoBackend {
//         QCoro::Task<std::optional<VideoInfo>> open(QString) override {
//             co_await m_hold.wait();  // until closed or destroyed
//             co_return std::nullopt;
//         }
//         void close() override { m_hold.release(); }
//         telas::Hold m_hold;
//     };
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <vector>

namespace zavora::telas {

// What one wait is parked on (see Hold).
class HoldGate : public QObject {
    Q_OBJECT
public:
    HoldGate();
    ~HoldGate() override;
    // The gates alive in the program: waits begun and not yet ended.
    static int alive();
signals:
    void opened();
};

class Hold : public QObject {
public:
    explicit Hold(QObject* parent = nullptr) : QObject(parent) {}
    ~Hold() override;

    // Ends after the next release (or the hold's destruction), in a later turn of the event loop.
    QCoro::Task<> wait();
    // Ends every wait begun so far; later waits wait for the next release.
    void release();

private:
    std::vector<QPointer<HoldGate>> m_gates;
};

}  // namespace zavora::telas
