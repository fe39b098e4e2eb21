// Notifications through the desktop's notification service, against python-dbusmock's
// notification daemon on a private bus: authorised when the service answers, one fresh
// notification per call under the name "Velmora", the body escaped where the server renders
// markup; without a service, nothing posted and nothing failing.
#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/RecordingNotifier.h"
#include "platform/SystemNotifier.h"

using namespace platform_test;
using zavora::RecordingNotifier;
using zavora::SystemNotifier;

namespace {

// The SystemNotifier tests hand the notifier a D-Bus connection, run its tasks to the end through
// authorize and notify, and then read back through Daemon::notifies what the mock daemon was
// called with. The assertions therefore rest on the arguments that crossed the bus and not on what
// the notifier says of itself. The RecordingNotifier test at the end needs no bus and asks the
// object directly for what it was given.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

bool authorize(SystemNotifier& notifier) {
    Outcome<bool> out;
    // The task writes into out, so out is declared first and outlives it, locals being destroyed
    // in reverse order.
    auto task = capture(notifier.requestAuthorization(), &out);
    EXPECT_TRUE(eventually([&] { return out.done; }, 10000));
    // A task that ended in an error has no value and reads as not authorised.
    return out.value.value_or(false);
}

void notify(SystemNotifier& notifier, const QString& title, const QString& body) {
    VoidOutcome out;
    auto task = capture(notifier.notify(title, body), &out);
    EXPECT_TRUE(eventually([&] { return out.done; }, 10000));
    EXPECT_TRUE(out.succeeded());
}

// Tests must assert up before they use the bus, since a failed start is kept in that flag and not
// thrown.
struct Daemon {
    explicit Daemon(const QString& parameters = {}) {
        QStringList args{QStringLiteral("--session"), QStringLiteral("-t"),
                         templatePath(QStringLiteral("fake_notifications.py"))};
        if (!parameters.isEmpty()) args << QStringLiteral("-p") << parameters;
        // The mock is started only on a bus that came up; parameters, when given, reach the
        // template as the JSON text after -p.
        up = bus.isUp() && bus.startMock(args, service);
    }
    QJsonArray notifies() const { return bus.calls(service, path, path, QStringLiteral("Notify")); }
    PrivateBus bus;
    bool up = false;
};

}  // namespace

TEST(SystemNotifier, EachNotificationIsAFreshOneUnderVelmoraWithTheBodyEscapedForMarkup) {
    Daemon daemon;
    ASSERT_TRUE(daemon.up) << qPrintable(daemon.bus.error());
    SystemNotifier notifier(daemon.bus.connection());
    EXPECT_TRUE(authorize(notifier));

    const QString body = QStringLiteral("2 sessões baixadas de Kart <Azul> & Cia");
    notify(notifier, QStringLiteral("Velmora"), body);
    // The same text goes out twice on purpose: a notifier that merged or replaced equal
    // notifications would fail the count of 2 or the zero id below.
    notify(notifier, QStringLiteral("Velmora"), body);

    const QJsonArray sent = daemon.notifies();
    ASSERT_EQ(sent.size(), 2);
    for (const QJsonValue& call : sent) {
        const QJsonArray args = call.toArray();
        EXPECT_EQ(args[0].toString(), QStringLiteral("Velmora"));  // application name
        // Notify takes the id to replace as its second argument, and 0 asks for a new
        // notification.
        EXPECT_EQ(args[1].toInt(), 0) << "replaces an earlier notification";
        EXPECT_EQ(args[3].toString(), QStringLiteral("Velmora"));  // title
        // Each special character is escaped once: "<Azul>" becomes "&lt;Azul&gt;". Escaping "&"
        // after the brackets would give "&amp;lt;" and fail here.
        EXPECT_EQ(args[4].toString(),
                  QStringLiteral("2 sessões baixadas de Kart &lt;Azul&gt; &amp; Cia"));
        // The last argument is the expiry time, and -1 leaves it to the server.
        EXPECT_EQ(args[7].toInt(), -1);
    }
}

TEST(SystemNotifier, AServerWithoutMarkupGetsTheBodyAsWritten) {
    // The list lacks "body-markup", so the server would show entities literally. Authorisation is
    // not requested first, so notify has to get this right without it.
    Daemon daemon(QStringLiteral("{\"capabilities\": \"body actions\"}"));
    ASSERT_TRUE(daemon.up) << qPrintable(daemon.bus.error());
    SystemNotifier notifier(daemon.bus.connection());
    notify(notifier, QStringLiteral("Velmora"), QStringLiteral("Kart <Azul> & Cia"));
    const QJsonArray sent = daemon.notifies();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toArray()[4].toString(), QStringLiteral("Kart <Azul> & Cia"));
}

TEST(SystemNotifier, WithoutAServiceOrABusNothingIsPostedAndNothingFails) {
    PrivateBus empty;
    ASSERT_TRUE(empty.isUp()) << qPrintable(empty.error());
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/velmora-no-bus-3"),
                                      QStringLiteral("velmora-no-bus-3"));
    // Two different absences: a working bus on which nobody owns the service name, and a
    // connection that was never made.
    for (const QDBusConnection& connection : {empty.connection(), none}) {
        SystemNotifier notifier(connection);
        EXPECT_FALSE(authorize(notifier));
        notify(notifier, QStringLiteral("Velmora"), QStringLiteral("x"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("velmora-no-bus-3"));
}

TEST(RecordingNotifier, RecordsRequestsAndNotificationsInOrder) {
    RecordingNotifier notifier(false);
    Outcome<bool> answer;
    auto a = capture(notifier.requestAuthorization(), &answer);
    // The value is an optional, so an answer that never came would differ from false and fail too.
    // Nothing waits here, so the task must finish inside capture.
    EXPECT_EQ(answer.value, false);
    notifier.setAuthorized(true);
    Outcome<bool> again;
    auto b = capture(notifier.requestAuthorization(), &again);
    EXPECT_EQ(again.value, true);
    EXPECT_EQ(notifier.authorizationRequests(), 2);

    VoidOutcome first, second;
    auto c = capture(notifier.notify(QStringLiteral("Velmora"), QStringLiteral("um")), &first);
    auto d = capture(notifier.notify(QStringLiteral("Velmora"), QStringLiteral("dois")), &second);
    EXPECT_EQ(notifier.notifications(), (QList<RecordingNotifier::Notification>{
                                            {QStringLiteral("Velmora"), QStringLiteral("um")},
                                            {QStringLiteral("Velmora"), QStringLiteral("dois")}}));
}
