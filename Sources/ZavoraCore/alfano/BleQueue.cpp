// The queue's thread and its queued calls. A blocking call from another thread waits with
// Qt::BlockingQueuedConnection; timers fire through a further queued call so that a clock that
// fires on another thread (a FakeClock advanced by a test) still reaches the state on the queue.
#include "alfano/BleQueue.h"

#include <QMetaObject>

namespace zavora {

QObject* detail::bleThreadContext() {
    thread_local std::unique_ptr<QObject> context = std::make_unique<QObject>();
    return context.get();
}

BleQueue::BleQueue(Clock& clock, Mode mode)
    : m_clock(clock), m_context(std::make_unique<QObject>()) {
    if (mode == Mode::ownThread) {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QString::fromLatin1(label));
        m_context->moveToThread(m_thread.get());
        m_thread->start();
    }
}

BleQueue::~BleQueue() {
    if (m_thread) {
        // The context is deleted on its own thread; queued work not yet run is dropped with it.
        QObject* context = m_context.release();
        QMetaObject::invokeMethod(
            context, [context] { delete context; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
    }
}

void BleQueue::post(std::function<void()> work) const {
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

void BleQueue::runBlocking(const std::function<void()>& work) const {
    if (onQueue()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(m_context.get(), work, Qt::BlockingQueuedConnection);
}

std::unique_ptr<ClockTimer> BleQueue::arm(Clock::Duration after, std::function<void()> fire) const {
    QPointer<QObject> context = m_context.get();
    return m_clock.schedule(after, [context, fire = std::move(fire)] {
        if (context) QMetaObject::invokeMethod(context.data(), fire, Qt::QueuedConnection);
    });
}

}  // namespace zavora
