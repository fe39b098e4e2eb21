// A first-in-first-out async lock that serialises the requests of the Bluetooth link:
//
//     GateHold hold = co_await gate.enter(stop);
//     if (!hold) ... // cancelled while waiting
//     ... // the gate is held until `hold` goes out of scope (or hold.release())
//
// Waiters are resumed in arrival order through the event loop; see GateCore for the details.
// `leave()` gives the gate back without a hold (on a free gate it does nothing); a task that keeps
// its hold must not call it, or the gate would be given back twice. The gate must outlive its
// holds.
#pragma once

#include <stop_token>

#include "support/GateCore.h"

namespace zavora {

class AsyncGate {
public:
    AsyncGate() = default;

    GateCore::Awaiter enter(std::stop_token stop = {}) { return m_core.take(std::move(stop)); }
    void leave() { m_core.giveBack(); }

    bool busy() const { return m_core.busy(); }
    std::size_t waiting() const { return m_core.waiting(); }

private:
    GateCore m_core;
};

}  // namespace zavora
