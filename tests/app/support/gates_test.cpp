// The FIFO async gates: arrival order, hand-over through the event loop, holders that throw,
// cancelled waiters, and waiters, stop requests and holds that outlive their gate.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>
#include <coroutine>
#include <cstring>
#include <new>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "../qt_print.h"
#include "support/AsyncGate.h"
#include "support/GateCore.h"
#include "support/SerialGate.h"

using namespace zavora;

namespace {

// A point inside a task where the test decides when it goes on. (The awaiter is a separate
// small object: the compiler may copy what co_await is given.)
struct Step {
    std::coroutine_handle<> waiting;
    struct Awaiter {
        Step* step;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> h) { step->waiting = h; }
        void await_resume() {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void go() {
        ASSERT_TRUE(waiting) << "nothing waits at this step";
        std::exchange(waiting, {}).resume();
    }
};

void runQueued() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Takes the gate, notes it, waits for its step, gives the gate back by leaving scope.
QCoro::Task<> holder(AsyncGate& gate, QString name, Step& step, QStringList& log,
                     std::stop_token stop = {}) {
    GateHold hold = co_await gate.enter(stop);
    if (!hold) {
        log << name + " cancelada";
        co_return;
    }
    log << name + " entrou";
    co_await step.wait();
    log << name + " saiu";
}

QCoro::Task<> thrower(AsyncGate& gate, Step& step, QStringList& log) {
    GateHold hold = co_await gate.enter();
    log << "X entrou";
    co_await step.wait();
    throw std::runtime_error("falhou segurando o portão");
}

}  // namespace

TEST(AsyncGate, TasksTakeTheGateInArrivalOrder) {
    AsyncGate gate;
    QStringList log;
    Step a, b, c;
    auto ta = holder(gate, "A", a, log);
    auto tb = holder(gate, "B", b, log);
    auto tc = holder(gate, "C", c, log);
    EXPECT_EQ(log, QStringList({"A entrou"}));
    EXPECT_EQ(gate.waiting(), 2u);

    a.go();
    // The gate passed to B, but B resumes only through the event loop.
    EXPECT_EQ(log, QStringList({"A entrou", "A saiu"}));
    EXPECT_TRUE(gate.busy());
    runQueued();
    EXPECT_EQ(log, QStringList({"A entrou", "A saiu", "B entrou"}));
    EXPECT_EQ(gate.waiting(), 1u);

    b.go();
    runQueued();
    EXPECT_EQ(log.last(), "C entrou");
    c.go();
    runQueued();
    EXPECT_EQ(log, QStringList({"A entrou", "A saiu", "B entrou", "B saiu", "C entrou", "C saiu"}));
    EXPECT_FALSE(gate.busy());
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(AsyncGate, ANewcomerCannotTakeTheGateBetweenHandOverAndResumption) {
    AsyncGate gate;
    QStringList log;
    Step a, b, late;
    auto ta = holder(gate, "A", a, log);
    auto tb = holder(gate, "B", b, log);
    a.go();
    auto tl = holder(gate, "L", late, log);  // arrives while B's resumption is queued
    runQueued();
    EXPECT_EQ(log, QStringList({"A entrou", "A saiu", "B entrou"}));
    b.go();
    runQueued();
    EXPECT_EQ(log.last(), "L entrou");
    late.go();
    runQueued();
    EXPECT_FALSE(gate.busy());
}

TEST(AsyncGate, AHolderWhoseTaskThrowsGivesTheGateBack) {
    AsyncGate gate;
    QStringList log;
    Step x, b;
    auto tx = thrower(gate, x, log);
    auto tb = holder(gate, "B", b, log);
    x.go();
    runQueued();
    EXPECT_EQ(log, QStringList({"X entrou", "B entrou"}));
    b.go();
    runQueued();
    EXPECT_FALSE(gate.busy());
}

TEST(AsyncGate, AWaiterCancelledBeforeItsTurnIsSkipped) {
    AsyncGate gate;
    QStringList log;
    Step a, b, c;
    std::stop_source cancelB;
    auto ta = holder(gate, "A", a, log);
    auto tb = holder(gate, "B", b, log, cancelB.get_token());
    auto tc = holder(gate, "C", c, log);
    cancelB.request_stop();
    a.go();  // gives back before the cancellation reached the gate: B is skipped all the same
    runQueued();
    EXPECT_EQ(log, QStringList({"A entrou", "A saiu", "B cancelada", "C entrou"}));
    c.go();
    runQueued();
    EXPECT_FALSE(gate.busy());
}

TEST(AsyncGate, AWaiterCancelledWhileTheGateIsHeldLeavesTheQueueAtOnce) {
    AsyncGate gate;
    QStringList log;
    Step a, b, c;
    std::stop_source cancelB;
    auto ta = holder(gate, "A", a, log);
    auto tb = holder(gate, "B", b, log, cancelB.get_token());
    auto tc = holder(gate, "C", c, log);
    cancelB.request_stop();
    runQueued();
    EXPECT_EQ(log, QStringList({"A entrou", "B cancelada"}));
    EXPECT_TRUE(gate.busy());  // still A's
    EXPECT_EQ(gate.waiting(), 1u);
    a.go();
    runQueued();
    EXPECT_EQ(log.last(), "C entrou");
    c.go();
    runQueued();
    EXPECT_FALSE(gate.busy());
}

TEST(AsyncGate, AStoppedTokenNeverTakesTheGate) {
    AsyncGate gate;
    QStringList log;
    Step s;
    std::stop_source stopped;
    stopped.request_stop();
    auto t = holder(gate, "S", s, log, stopped.get_token());
    EXPECT_EQ(log, QStringList({"S cancelada"}));
    EXPECT_FALSE(gate.busy());
}

TEST(AsyncGate, GivingBackAFreeGateLeavesItFreeForTheNextTake) {
    AsyncGate gate;
    gate.leave();
    EXPECT_FALSE(gate.busy());
    QStringList log;
    Step s;
    auto t = holder(gate, "A", s, log);
    EXPECT_EQ(log, QStringList({"A entrou"}));
    s.go();
    EXPECT_FALSE(gate.busy());
}

TEST(AsyncGate, AnEarlyReleaseGivesTheGateBackOnlyOnce) {
    AsyncGate gate;
    QStringList log;
    Step b;
    bool released = false;
    auto early = [&]() -> QCoro::Task<> {
        GateHold hold = co_await gate.enter();
        hold.release();
        released = !hold;
        // A second holder takes the gate now; leaving this scope must not give it back again.
    };
    auto first = early();
    EXPECT_TRUE(released);
    EXPECT_FALSE(gate.busy());
    auto tb = holder(gate, "B", b, log);
    auto again = early();  // waits behind B
    EXPECT_TRUE(gate.busy());
    EXPECT_EQ(gate.waiting(), 1u);
    b.go();
    runQueued();
    EXPECT_FALSE(gate.busy());
}

namespace {

// A coroutine whose frame the test owns and destroys when it chooses (a QCoro task keeps a
// suspended frame alive on its own).
struct Owned {
    struct promise_type {
        Owned get_return_object() {
            return Owned{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    explicit Owned(std::coroutine_handle<promise_type> h) : handle(h) {}
    Owned(Owned&& o) noexcept : handle(std::exchange(o.handle, {})) {}
    ~Owned() { destroy(); }
    void destroy() {
        if (handle) std::exchange(handle, {}).destroy();
    }
    std::coroutine_handle<promise_type> handle;
};

Owned ownedHolder(GateCore& gate, Step& step, QStringList& log, QString name,
                  std::stop_token stop = {}) {
    GateHold hold = co_await gate.take(stop);
    log << name + (hold ? " entrou" : " cancelada");
    co_await step.wait();
}

// The gate lives in a buffer the test scribbles over once it is destroyed, so that anything that
// still reached into it would read garbage, not a gate that merely looks alive.
struct GateInBuffer {
    alignas(GateCore) unsigned char bytes[sizeof(GateCore)];
    GateCore* gate = new (bytes) GateCore;
    void destroy() {
        gate->~GateCore();
        for (std::size_t i = 0; i < sizeof bytes; ++i) {
            bytes[i] = static_cast<unsigned char>(0x5A ^ (i * 37));
        }
        gate = nullptr;
    }
};

}  // namespace

// Waiters, their stop callbacks and holds live in coroutine frames the gate does not own; each
// may go after the gate's owner: they find the gate gone and touch nothing of it.
TEST(GateLifetime, AWaiterDestroyedAfterItsGateTouchesNothingOfIt) {
    GateInBuffer g;
    QStringList log;
    Step a, b;
    Owned ta = ownedHolder(*g.gate, a, log, "A");
    Owned tb = ownedHolder(*g.gate, b, log, "B");
    EXPECT_EQ(g.gate->waiting(), 1u);
    g.destroy();
    tb.destroy();  // the waiter leaves a queue that is gone
    ta.destroy();  // the hold gives back a gate that is gone
    runQueued();
    EXPECT_EQ(log, QStringList({"A entrou"}));
}

TEST(GateLifetime, AStopRequestAfterTheGateIsGoneTouchesNothingOfIt) {
    GateInBuffer g;
    QStringList log;
    Step a, b, c;
    std::stop_source stopB;
    Owned ta = ownedHolder(*g.gate, a, log, "A");
    Owned tb = ownedHolder(*g.gate, b, log, "B", stopB.get_token());
    g.destroy();
    stopB.request_stop();  // its callback finds no gate to hop to
    // And from another thread, as a stop request may come.
    GateInBuffer h;
    std::stop_source stopC;
    Owned tc = ownedHolder(*h.gate, c, log, "C");
    Owned td = ownedHolder(*h.gate, b, log, "D", stopC.get_token());
    h.destroy();
    std::thread([&] { stopC.request_stop(); }).join();
    runQueued();
    EXPECT_EQ(log, QStringList({"A entrou", "C entrou"}));
}

TEST(GateLifetime, AHoldReleasedAfterItsGateIsGoneDoesNothing) {
    GateInBuffer g;
    GateHold kept;
    auto take = [&]() -> QCoro::Task<> { kept = co_await g.gate->take({}); };
    auto t = take();
    ASSERT_TRUE(kept);
    g.destroy();
    kept.release();
    EXPECT_FALSE(kept);
}

TEST(SerialGate, HandsOverInArrivalOrderLikeAsyncGate) {
    SerialGate gate;
    QStringList log;
    Step a, b;
    auto use = [&](QString name, Step& step) -> QCoro::Task<> {
        GateHold hold = co_await gate.acquire();
        log << name;
        co_await step.wait();
    };
    auto ta = use("A", a);
    auto tb = use("B", b);
    EXPECT_EQ(log, QStringList({"A"}));
    a.go();
    EXPECT_EQ(log, QStringList({"A"}));
    runQueued();
    EXPECT_EQ(log, QStringList({"A", "B"}));
    b.go();
    EXPECT_FALSE(gate.busy());
    gate.release();
    EXPECT_FALSE(gate.busy());
}
