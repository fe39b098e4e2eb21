// Small helpers of the platform tests: what a platform task came to (the shared task helpers of
// Tasks.h with the platform's own error kept apart), where the mock services' templates are, and
// capturing every log line written while a test runs (to show that no password reaches a log).
#pragma once

#include <QString>
#include <QStringList>
#include <QTest>
#include <exception>
#include <optional>
#include <ostream>

#include "../qt_print.h"
#include "PrivateBus.h"
#include "Tasks.h"
#include "platform/WiFiError.h"
#include "platform/WiFiNetwork.h"

namespace zavora {
inline void PrintTo(const WiFiNetwork& n, std::ostream* os) {
    *os << '{' << n.ssid.toStdString() << ", " << n.rssi << ", "
        << (!n.secured ? "?" : (*n.secured ? "secured" : "open")) << '}';
}
inline void PrintTo(const WiFiError& e, std::ostream* os) { *os << e.what(); }
}  // namespace zavora

namespace platform_test {

using velmora_test::capture;
using velmora_test::PrivateBus;

// What a task of the platform layer came to: its WiFiError apart from any other failure.
template <typename T>
using Outcome = velmora_test::Outcome<T, zavora::WiFiError>;
using VoidOutcome = Outcome<void>;

// A mock service template of this test folder.
inline QString templatePath(const QString& fileName) {
    return QStringLiteral(VELMORA_SOURCE_DIR "/tests/app/platform/") + fileName;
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

}  // namespace platform_test
