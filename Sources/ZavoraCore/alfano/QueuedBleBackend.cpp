// Posting to the central's queue for the Bluetooth backends.
#include "alfano/QueuedBleBackend.h"

namespace zavora {

void QueuedBleBackend::post(std::function<void()> work) {
    m_queue.post([alive = alive(), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

void QueuedBleBackend::emitLater(std::function<void(BleEvents&)> event) {
    m_queue.post([this, alive = alive(), event = std::move(event)] {
        if (alive.lock() && m_events) event(*m_events);
    });
}

}  // namespace zavora
