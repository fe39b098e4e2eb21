// A first-in-first-out async lock that lets an AiM dash client hold one connection at a time:
//
//     GateHold hold = co_await gate.acquire(stop);
//     if (!hold) ... // cancelled while waiting
//
// Behaves exactly as AsyncGate; only the names differ. See GateCore for the details.
// `release()` gives the gate back without a hold (on a free gate it does nothing); a task that
// keeps its hold must not call it. The gate must outlive its holds.
#pragma once

#include <stop_token>

#include "support/GateCore.h"

namespace zavora {

class SerialGate {
public:
    SerialGate() = default;

    GateCore::Awaiter acquire(std::stop_token stop = {}) { return m_core.take(std::move(stop)); }
    void release() { m_core.giveBack(); }

    bool busy() const { return m_core.busy(); }
    std::size_t waiting() const { return m_core.waiting(); }

private:
    GateCore m_core;
};

}  // namespace zavora
