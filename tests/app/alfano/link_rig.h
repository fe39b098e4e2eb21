// The test bench of the Bluetooth link: a FakeClock, simulated loggers behind a
// SimulatedBleBackend, and a central on the test's own thread. `run` drives a coroutine to its end:
// it empties the event loop, and only when nothing is left to do moves the fake clock to the next
// deadline; a coroutine that waits while no timer is pending is a hang and fails the test. Nothing
// sleeps.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include "Tasks.h"
#include "alfano/AlfanoBluetooth.h"
#include "alfano/AlfanoClient.h"
#include "alfano/AlfanoError.h"
#include "alfano/SimulatedAlfanoLogger.h"
#include "alfano/SimulatedBleBackend.h"
#include "support/Cancelled.h"
#include "support/Clock.h"

namespace zavora {
inline void PrintTo(const AlfanoBluetooth::Found& f, std::ostream* os) {
    *os << f.id.toStdString() << " " << f.name.toStdString();
}
}  // namespace zavora

namespace rig {

using namespace zavora;
using namespace std::chrono_literals;

// Runs the event loop until it has nothing left to do.
inline void drain() {
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    for (int quiet = 0; quiet < 3;) {
        QCoreApplication::sendPostedEvents();
        if (d->processEvents(QEventLoop::AllEvents))
            quiet = 0;
        else
            ++quiet;
    }
}

// What a task came to (Tasks.h), read as the link's errors. Void tasks report a bool.
using velmora_test::Value;

template <class T>
struct Outcome : velmora_test::Outcome<T> {
    // The error as an AlfanoError kind (none when it is something else).
    std::optional<AlfanoError::Kind> alfano() const {
        const auto e = this->template errorAs<AlfanoError>();
        return e ? std::optional(e->kind()) : std::nullopt;
    }
    bool cancelled() const { return this->template errorAs<Cancelled>().has_value(); }
};

template <class T>
std::shared_ptr<Outcome<Value<T>>> start(QCoro::Task<T>&& task) {
    return velmora_test::startInto<Outcome<Value<T>>>(std::move(task));
}

// A logger with a name, an identifier derived from it, a serial and sessions.
inline SimulatedAlfanoLogger::Config loggerConfig(const QString& name, int sessions = 2) {
    SimulatedAlfanoLogger::Config c;
    c.name = name;
    c.id = QStringLiteral("00:A0:50:00:00:%1").arg(qHash(name) % 100, 2, 10, QLatin1Char('0'));
    c.serial = QByteArray("00001A2B");
    for (int k = 0; k < sessions; ++k) {
        SimulatedAlfanoLogger::Session s;
        s.laps = 2 + k;
        s.sectorSamples = 40;
        s.hour = 10 + k;
        s.minute = 5 * k;
        s.day = 3 + k;
        c.sessions.append(s);
    }
    return c;
}

class Rig {
public:
    explicit Rig(QList<std::shared_ptr<SimulatedAlfanoLogger>> loggers,
                 BlePower power = BlePower::poweredOn) {
        ble = std::make_unique<AlfanoBluetooth>(
            [&](BleQueue& queue) {
                auto b = std::make_unique<SimulatedBleBackend>(queue, power);
                for (const auto& l : loggers) b->add(l);
                sim = b.get();
                return b;
            },
            clock, BleQueue::Mode::callerThread);
    }
    ~Rig() {
        ble.reset();
        drain();
    }

    // Seconds of fake time since the rig was built.
    double seconds() const { return Clock::toSeconds(clock.now() - m_t0); }

    // Drives until `done()` holds; false when it never does (nothing left to wait for, or more
    // than `limit` of fake time).
    template <class P>
    bool until(P done, std::chrono::seconds limit = 3600s) {
        const Clock::TimePoint end = clock.now() + limit;
        for (;;) {
            drain();
            if (done()) return true;
            const std::optional<Clock::Duration> next = clock.nextDeadline();
            if (!next || clock.now() + *next > end) return false;
            clock.advance(*next);
        }
    }

    // Drives a task to its end and gives its outcome; a hang fails the test.
    template <class T>
    Outcome<Value<T>> finish(QCoro::Task<T>&& task, std::chrono::seconds limit = 3600s) {
        auto out = start(std::move(task));
        const bool ended = until([&] { return out->done; }, limit);
        EXPECT_TRUE(ended) << "the operation never ended";
        return *out;
    }

    // The task's value; fails the test on an error.
    template <class T>
    Value<T> value(QCoro::Task<T>&& task) {
        Outcome<Value<T>> out = finish(std::move(task));
        if (out.error) {
            try {
                std::rethrow_exception(out.error);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "failed: " << e.what();
            }
            throw std::runtime_error("operation failed");
        }
        if (!out.value) throw std::runtime_error("no value");
        return std::move(*out.value);
    }

    FakeClock clock;
    SimulatedBleBackend* sim = nullptr;
    std::unique_ptr<AlfanoBluetooth> ble;

private:
    Clock::TimePoint m_t0 = clock.now();
};

// Answers PIN prompts from a list and records the calls.
struct Prompter {
    Prompter(QList<std::optional<QString>> given = {}) : answers(std::move(given)) {}

    QList<std::optional<QString>> answers;
    QList<std::pair<QString, bool>> calls;

    AlfanoClient::AskPin fn() {
        return [this](QString name, bool wrong,
                      std::stop_token) -> QCoro::Task<std::optional<QString>> {
            calls.append({name, wrong});
            if (answers.isEmpty()) co_return std::nullopt;
            co_return answers.takeFirst();
        };
    }
};

// The PINs the logger was sent, in order.
inline QStringList opens(const SimulatedAlfanoLogger& logger) {
    QStringList out;
    for (const AlfanoProtocol::Command& c : logger.received())
        if (c.type() == AlfanoProtocol::Command::Case::open) out << c.pin();
    return out;
}

}  // namespace rig
