// What the live and the simulated Bluetooth stacks share: the central's queue they run on, the
// receiver of their events, and work posted to the queue that is dropped when the backend has
// gone by the time it runs (a Qt signal or a timer can outlive the backend that asked for it).
// Events always arrive from a queue turn of their own, never inside one of the backend's calls.
#pragma once

#include <functional>
#include <memory>

#include "alfano/BleBackend.h"
#include "alfano/BleQueue.h"

namespace zavora {

class QueuedBleBackend : public BleBackend {
public:
    void setEvents(BleEvents* events) override { m_events = events; }

protected:
    explicit QueuedBleBackend(BleQueue& queue) : m_queue(queue) {}

    // Runs `work` in a queue turn of its own, unless the backend is gone by then.
    void post(std::function<void()> work);
    // Gives the receiver an event in a queue turn of its own, likewise.
    void emitLater(std::function<void(BleEvents&)> event);
    // Held weakly by work that outlives a post (timers): empty once the backend is gone.
    std::weak_ptr<int> alive() const { return m_alive; }

    BleQueue& m_queue;
    BleEvents* m_events = nullptr;

private:
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace zavora
