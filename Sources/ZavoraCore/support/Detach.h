// Starts a coroutine whose result nobody waits for: a QCoro task runs eagerly up to its first
// suspension and keeps running when its handle is dropped, so dropping the handle here says that
// the caller means it (a store operation started by a click, whose outcome the store reports).
#pragma once

#include <QCoroTask>
#include <utility>

namespace zavora {

template <typename T>
void detach(QCoro::Task<T>&& task) {
    QCoro::Task<T> running = std::move(task);
    (void)running;
}

}  // namespace zavora
