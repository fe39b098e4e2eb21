// The FIFO async gates: arrival order, hand-over through the event loop, holders that throw,
// cancelled waiters.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>
#include <coroutine>
#include <stdexcept>
#include <stop_token>

#include "../qt_print.h"
#include "support/AsyncGate.h"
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
