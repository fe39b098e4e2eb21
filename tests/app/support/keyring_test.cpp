// The keyring store against a desktop without any keyring: the save fails without blocking, the
// failure is logged, and no secret turns up from anywhere else.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QStringList>
#include <QtGlobal>

#include "../qt_print.h"
#include "support/KeychainPasswordStore.h"

using namespace zavora;

namespace {

QStringList errors;
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg && QByteArray(context.category) == "com.zavora.net")
        errors << message;
}

}  // namespace

TEST(KeychainPasswordStore, WithoutAKeyringASaveFailsLoudlyAndNothingIsKept) {
    // No session bus: no Secret Service and no wallet can be reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    QStandardPaths::setTestModeEnabled(true);

    KeychainPasswordStore store(QStringLiteral("com.zavora.teste"));
    const auto previous = qInstallMessageHandler(capture);
    store.set(QStringLiteral("segredo"), QStringLiteral("conta"));
    qInstallMessageHandler(previous);

    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("senha Wi-Fi: keychain erro ")));
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral(" ao salvar")));
    EXPECT_FALSE(store.get(QStringLiteral("conta")).has_value());
    store.remove(QStringLiteral("conta"));
}
