// An inflater for the library's storing that holds the worker thread storing a session until the
// test releases it, so a test can quit, cancel or destroy things while a store is under way. It
// is put in place for as long as the object lives; the core's inflate does the work once
// released.
#pragma once

#include <QThreadPool>
#include <condition_variable>
#include <mutex>

#include "library/SessionStorage.h"
#include "session/Zlib.h"

namespace velmora_test {

class HeldInflater {
public:
    HeldInflater() {
        zavora::SessionStorage::setInflater([this](const QByteArray& compressed) {
            {
                std::unique_lock lock(m_lock);
                m_entered = true;
                m_changed.wait(lock, [this] { return m_released; });
            }
            return std::optional<QByteArray>(zavora::Zlib::inflate(compressed));
        });
    }
    ~HeldInflater() {
        release();
        QThreadPool::globalInstance()->waitForDone();
        zavora::SessionStorage::setInflater({});
    }
    HeldInflater(const HeldInflater&) = delete;
    HeldInflater& operator=(const HeldInflater&) = delete;

    // True once a store reached the inflater.
    bool entered() {
        std::lock_guard lock(m_lock);
        return m_entered;
    }
    void release() {
        {
            std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false, m_released = false;
};

}  // namespace velmora_test
