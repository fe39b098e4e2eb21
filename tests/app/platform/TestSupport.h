// Small helpers of the platform tests: running a coroutine to its end from a test, and capturing
// every log line written while a test runs (to show that no password reaches a log).
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QTest>
#include <exception>
#include <optional>
#include <ostream>

#include "../qt_print.h"
#include "platform/WiFiError.h"
#include "platform/WiFiNetwork.h"

namespace zavora {
inline void PrintTo(const WiFiNetwork& n, std::ostream* os) {
    *os << '{' << n.ssid.toStdString() << ", " << n.rssi << ", "
        << (!n.secured ? "?" : (*n.secured ? "secured" : "open")) << '}';
}
inline void PrintTo(const WiFiError& e, std::ostream* os) { *os << e.what(); }
}  // namespace zavora

namespace velmora_test {

template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::optional<zavora::WiFiError> error;
    std::exception_ptr other;
};

struct VoidOutcome {
    bool done = false;
    std::optional<zavora::WiFiError> error;
    std::exception_ptr other;
    bool succeeded() const { return done && !error && !other; }
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T>* out) {
    try {
        T value = co_await task;
        out->value = std::move(value);
    } catch (const zavora::WiFiError& e) {
        out->error = e;
    } catch (...) {
        out->other = std::current_exception();
    }
    out->done = true;
}

inline QCoro::Task<> capture(QCoro::Task<> task, VoidOutcome* out) {
    try {
        co_await task;
    } catch (const zavora::WiFiError& e) {
        out->error = e;
    } catch (...) {
        out->other = std::current_exception();
    }
    out->done = true;
}

// Waits (processing events) for a condition that another process brings about.
template <typename F>
bool eventually(F condition, int ms = 15000) {
    return QTest::qWaitFor(condition, ms);
}

// Every message of every category, while it is installed.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    static QStringList lines();
    static bool anyContains(const QString& text);

private:
    QtMessageHandler m_previous;
};

}  // namespace velmora_test
