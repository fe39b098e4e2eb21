// A first-in-first-out async lock for coroutines: the Bluetooth link serialises its requests with
// it, an AiM dash client holds one connection at a time with it (under the name SerialGate).
//
//     GateHold hold = co_await gate.enter(stop);   // or gate.acquire(stop)
//     if (!hold) ... // cancelled while waiting
//     ... // the gate is held until `hold` goes out of scope (or hold.release())
//
// Waiters are resumed in arrival order through the event loop; see GateCore for the details.
// `leave()` (or `release()`) gives the gate back without a hold (on a free gate it does nothing);
// a task that keeps its hold must not call it, or the gate would be given back twice. The gate
// must outlive its holds. The two pairs of names are the same calls: each link keeps the words
// its own code reads best with.
#pragma once

#include <stop_token>

#include "support/GateCore.h"

namespace zavora {

class AsyncGate {
public:
    AsyncGate() = default;

    GateCore::Awaiter enter(std::stop_token stop = {}) { return m_core.take(std::move(stop)); }
    void leave() { m_core.giveBack(); }
    GateCore::Awaiter acquire(std::stop_token stop = {}) { return enter(std::move(stop)); }
    void release() { leave(); }

    bool busy() const { return m_core.busy(); }
    std::size_t waiting() const { return m_core.waiting(); }

private:
    GateCore m_core;
};

}  // namespace zavora
