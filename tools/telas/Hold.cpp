// The pictures' held work (see Hold.h).
#include "Hold.h"

#include <QCoroSignal>

namespace zavora::telas {

namespace {
int aliveGates = 0;  // on the GUI thread only
}  // namespace

HoldGate::HoldGate() { ++aliveGates; }
HoldGate::~HoldGate() { --aliveGates; }
int HoldGate::alive() { return aliveGates; }

Hold::~Hold() { release(); }

QCoro::Task<> Hold::wait() {
    HoldGate gate;
    m_gates.emplace_back(&gate);
    co_await qCoro(&gate, &HoldGate::opened);
    // The hold may be gone by now: nothing below may touch it.
}

void Hold::release() {
    std::vector<QPointer<HoldGate>> gates;
    gates.swap(m_gates);
    for (const QPointer<HoldGate>& gate : gates)
        if (gate) emit gate->opened();
}

}  // namespace zavora::telas
