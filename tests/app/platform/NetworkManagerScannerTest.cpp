// The live Wi-Fi against a NetworkManager of the test's own: python-dbusmock's networkmanager
// template, extended with AddAndActivateConnection2 and scan reports (fake_networkmanager.py), on
// a private bus. Joins are scripted per network: right password, wrong password, never
// activating, refused by policy. Deadlines run on a FakeClock.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/NetworkManagerScanner.h"
#include "platform/WiFiError.h"
#include "support/Clock.h"

using namespace std::chrono_literals;
using namespace platform_test;
using zavora::FakeClock;
using zavora::NetworkManagerScanner;
using zavora::WiFiError;
using zavora::WiFiNetwork;

namespace {

const QString nmService = QStringLiteral("org.freedesktop.NetworkManager");
// The mock's scripting methods are called on this object, while the scanner talks to the manager
// object below it.
const QString mockPath = QStringLiteral("/org/freedesktop");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString settingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");

constexpr uint securityNone = 0;
// Passed as the security argument of addAccessPoint, which makes the scanner see a network that
// needs a password.
constexpr uint securityWpa2Psk = 0x188;  // pairwise and group CCMP, PSK key management

// GoogleTest builds a new fixture for each test, so each one has its own bus, its own mock and a
// clock at its start. That is why tests can expect the first activation to be numbered 1 and count
// calls from zero.
class NetworkManagerScannerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a machine where the bus or the
    // mock cannot start reports that cause and not a string of odd scanner errors. The template is
    // started in the system role because NetworkManager lives on the system bus.
    void SetUp() override {
        ASSERT_TRUE(bus.isUp()) << qPrintable(bus.error());
        ASSERT_TRUE(bus.startMock({QStringLiteral("--system"), QStringLiteral("-t"),
                                   templatePath(QStringLiteral("fake_networkmanager.py"))},
                                  nmService))
            << qPrintable(bus.error());
    }

    // Sends one scripting call to the mock and fails the test if it is refused. The check is not
    // fatal, since a function that returns a value cannot use a fatal assertion; after a refusal
    // the callers read an empty string from the reply.
    QDBusMessage control(const QString& method, const QVariantList& args = {}) {
        const QDBusMessage reply = bus.control(nmService, mockPath, method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << qPrintable(method + u' ' + reply.errorMessage());
        return reply;
    }

    // Returns the new device's object path, which the other helpers need. The mode scripts how the
    // device answers a scan request: "done" reports results, "silent" accepts but does not report,
    // and "refused" turns the request down.
    QString addDevice(const QString& scanMode = QStringLiteral("done")) {
        return control(QStringLiteral("AddVelmoraWiFiDevice"), {QStringLiteral("wlan0"), scanMode})
            .arguments()
            .value(0)
            .toString();
    }

    // The name becomes part of an object path, where D-Bus allows just letters, digits and
    // underscores, so callers replace dashes first. The strength also supplies the last part of
    // the hardware address: 80 gives 00:11:22:33:44:80, and two access points of equal strength
    // share an address.
    QString addAccessPoint(const QString& device, const QString& name, const QString& ssid,
                           uchar strength, uint security) {
        // D-Bus arguments are typed, so the strength is wrapped to stay a byte and the numbers
        // carry a "u" to go out as unsigned.
        return control(QStringLiteral("AddAccessPoint"),
                       {device, name, ssid, QStringLiteral("00:11:22:33:44:%1").arg(strength), 2u,
                        2412u, 54000u, QVariant::fromValue(strength), security})
            .arguments()
            .value(0)
            .toString();
    }

    // Gives the argument lists of the recorded calls of one method on one object, one entry per
    // call, so its size is the number of calls.
    QJsonArray calls(const QString& path, const QString& method) {
        return bus.calls(nmService, mockPath, path, method);
    }

    // Lists the saved connections by object path. Tests take the list before and after a join to
    // see whether anything was left behind. The blocking call is harmless, as the mock runs in a
    // process of its own.
    QStringList settingsConnections() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            nmService, settingsPath, QStringLiteral("org.freedesktop.NetworkManager.Settings"),
            QStringLiteral("ListConnections"));
        const QDBusMessage reply = bus.connection().call(call);
        QStringList paths;
        for (const QDBusObjectPath& p :
             qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0)))
            paths << p.path();
        return paths;
    }

    QStringList activeConnections() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            nmService, managerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.NetworkManager")
             << QStringLiteral("ActiveConnections");
        const QDBusMessage reply = bus.connection().call(call);
        // Properties.Get wraps its answer in a variant, so that has to be opened before the array
        // of paths inside can be cast.
        const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
        QStringList paths;
        for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(value))
            paths << p.path();
        return paths;
    }

    // Runs a join to its end without moving the clock, so it suits joins that finish by
    // themselves; one that waits for its deadline would fail here. The network is passed with its
    // security unreported, which means whatever the tests see about key management was taken from
    // the access point that was found.
    VoidOutcome join(NetworkManagerScanner& scanner, const QString& ssid,
                     std::optional<QString> password) {
        VoidOutcome out;
        auto task = capture(scanner.join(WiFiNetwork(ssid, -60), password), &out);
        EXPECT_TRUE(eventually([&] { return out.done; })) << "the join never ended";
        return out;
    }

    PrivateBus bus;
    // Time stands still until a test advances it, so a slow machine cannot run into a deadline by
    // accident.
    FakeClock clock;
};

// The order in which a scan lists its access points is not part of what is tested, so both sides
// are compared in name order.
QList<WiFiNetwork> sortedByName(QList<WiFiNetwork> list) {
    std::sort(list.begin(), list.end(),
              [](const WiFiNetwork& a, const WiFiNetwork& b) { return a.ssid < b.ssid; });
    return list;
}

}  // namespace

TEST_F(NetworkManagerScannerTest, AScanGivesNamesSignalInDbmAndSecurityAndLeavesHiddenOnesOut) {
    const QString device = addDevice();
    addAccessPoint(device, QStringLiteral("casa"), QStringLiteral("Casa"), 80, securityWpa2Psk);
    addAccessPoint(device, QStringLiteral("dash"), QStringLiteral("AiM-MYC6-6013123"), 75,
                   securityNone);
    addAccessPoint(device, QStringLiteral("hidden"), QString(), 90, securityWpa2Psk);
    const QString cafe =
        addAccessPoint(device, QStringLiteral("cafe"), QStringLiteral("x"), 50, securityNone);
    // The helper sends names as text, so the raw bytes are set afterwards. A lone 0xE9 is "é" in
    // Latin-1 but invalid in UTF-8, and the scan has to show a replacement character instead of
    // dropping the network.
    control(QStringLiteral("SetAccessPointSsid"), {cafe, QByteArray("Caf\xe9")});

    NetworkManagerScanner scanner(clock, bus.connection());
    Outcome<QList<WiFiNetwork>> out;
    auto task = capture(scanner.scan(), &out);
    ASSERT_TRUE(eventually([&] { return out.done; }));
    ASSERT_TRUE(out.value.has_value())
        << (out.error ? qPrintable(out.error->errorDescription()) : "");

    // The signals follow the 0.6 dBm per point scale: 80 % gives -100 + 48 = -52 and 50 % gives
    // -70. The hidden access point is missing although it is the strongest.
    const QList<WiFiNetwork> expected{
        WiFiNetwork(QStringLiteral("AiM-MYC6-6013123"), -55, false),
        WiFiNetwork(QStringLiteral("Caf\uFFFD"), -70, false),
        WiFiNetwork(QStringLiteral("Casa"), -52, true),
    };
    EXPECT_EQ(sortedByName(*out.value), expected);
    EXPECT_EQ(calls(device, QStringLiteral("RequestScan")).size(), 1);
}

TEST_F(NetworkManagerScannerTest, AScanWaitsForFreshResultsOnlyUntilTheScanWait) {
    const QString device = addDevice(QStringLiteral("silent"));
    addAccessPoint(device, QStringLiteral("casa"), QStringLiteral("Casa"), 80, securityWpa2Psk);

    NetworkManagerScanner scanner(clock, bus.connection());
    Outcome<QList<WiFiNetwork>> out;
    auto task = capture(scanner.scan(), &out);
    // The clock may move only once the request has reached the mock. Advanced earlier, it would
    // pass before the wait had started, and that wait would then never end.
    ASSERT_TRUE(
        eventually([&] { return calls(device, QStringLiteral("RequestScan")).size() == 1; }));
    // This is real time, which gives a scan that wrongly returns early the chance to do so and be
    // caught.
    QTest::qWait(100);
    EXPECT_FALSE(out.done) << "did not wait for the scan to report";

    // After ten seconds without a report the scan settles for the list as it stands. A silent
    // device is thus no error.
    clock.advance(10s);
    ASSERT_TRUE(eventually([&] { return out.done; }));
    ASSERT_TRUE(out.value.has_value());
    EXPECT_EQ(*out.value, QList<WiFiNetwork>{WiFiNetwork(QStringLiteral("Casa"), -52, true)});
}

// Devices may turn down a scan request, for instance when one has just run. The known access
// points are then returned as a success, and since the clock is not advanced here, the scan must
// not sit out its waiting time either.
TEST_F(NetworkManagerScannerTest, ARefusedScanRequestReadsTheListAsItIs) {
    const QString device = addDevice(QStringLiteral("refused"));
    addAccessPoint(device, QStringLiteral("casa"), QStringLiteral("Casa"), 100, securityNone);

    NetworkManagerScanner scanner(clock, bus.connection());
    Outcome<QList<WiFiNetwork>> out;
    auto task = capture(scanner.scan(), &out);
    ASSERT_TRUE(eventually([&] { return out.done; }));
    ASSERT_TRUE(out.value.has_value());
    EXPECT_EQ(*out.value, QList<WiFiNetwork>{WiFiNetwork(QStringLiteral("Casa"), -40, false)});
}

TEST_F(NetworkManagerScannerTest, TheCurrentNetworkIsTheActiveAccessPointsName) {
    const QString device = addDevice();
    const QString casa =
        addAccessPoint(device, QStringLiteral("casa"), QStringLiteral("Casa"), 80, securityNone);
    NetworkManagerScanner scanner(clock, bus.connection());

    // Two layers of optional are at work: the outer one says that the question was answered, the
    // inner one whether there is a current network. Being on no network is an answer, not an
    // error.
    Outcome<std::optional<QString>> before;
    auto first = capture(scanner.currentSSID(), &before);
    ASSERT_TRUE(eventually([&] { return before.done; }));
    ASSERT_TRUE(before.value.has_value());
    EXPECT_FALSE(before.value->has_value()) << "a device on no network has no current name";

    // The same scanner is asked again, so a name remembered from the first answer would be caught.
    control(QStringLiteral("SetActiveAccessPoint"), {device, casa});
    Outcome<std::optional<QString>> after;
    auto second = capture(scanner.currentSSID(), &after);
    ASSERT_TRUE(eventually([&] { return after.done; }));
    ASSERT_TRUE(after.value.has_value());
    EXPECT_EQ(after.value->value_or(QString()), QStringLiteral("Casa"));
}

TEST_F(NetworkManagerScannerTest, TheRightPasswordActivatesAVolatileConnectionThatNeverLogsIt) {
    const QString password = QStringLiteral("segredo-do-dash-91");
    const QString device = addDevice();
    // The answer after the reply, as NetworkManager gives it, and before it.
    for (const QString& outcome : {QStringLiteral("password"), QStringLiteral("password-early")}) {
        SCOPED_TRACE(qPrintable(outcome));
        // The access point from the previous round is still on the device, so each round needs a
        // network name of its own to pick out the right one.
        const QString ssid = QStringLiteral("AiM-M6-0013124-Azul-") + outcome;
        const QString ap =
            addAccessPoint(device, QString(outcome).replace(u'-', u'_'), ssid, 70, securityWpa2Psk);
        control(QStringLiteral("RequirePassword"), {ssid, password});
        control(QStringLiteral("SetJoinOutcome"), {ssid, outcome});
        // The mock keeps its call record between rounds; without clearing it, the second round
        // would find two activations instead of one.
        bus.control(nmService, managerPath, QStringLiteral("ClearCalls"));

        // Capturing starts before the scanner exists, so that lines logged while it is being built
        // are searched too.
        LogCapture log;
        NetworkManagerScanner scanner(clock, bus.connection());
        const VoidOutcome out = join(scanner, ssid, password);
        EXPECT_TRUE(out.succeeded())
            << (out.error ? qPrintable(out.error->errorDescription()) : "other failure");

        const QJsonArray sent = calls(managerPath, QStringLiteral("AddAndActivateConnection2"));
        ASSERT_EQ(sent.size(), 1);
        const QJsonArray args = sent[0].toArray();
        const QJsonObject settings = args[0].toObject();
        EXPECT_EQ(args[1].toString(), device);
        EXPECT_EQ(args[2].toString(), ap);
        // A volatile connection is dropped by NetworkManager once it is no longer active, so the
        // password is not kept in a stored profile.
        EXPECT_EQ(args[3].toObject().value(QStringLiteral("persist")).toString(),
                  QStringLiteral("volatile"));
        EXPECT_EQ(settings[QStringLiteral("802-11-wireless")][QStringLiteral("ssid")].toString(),
                  ssid);
        // Without this the system could return to the dash's network by itself later on.
        EXPECT_EQ(settings[QStringLiteral("connection")][QStringLiteral("autoconnect")], false);
        // The permission limits the connection to the user running the program. The expected name
        // comes from the effective user id, so the test holds under whatever account runs it.
        EXPECT_EQ(settings[QStringLiteral("connection")][QStringLiteral("permissions")],
                  QJsonArray{QStringLiteral("user:") +
                             QString::fromLocal8Bit(getpwuid(geteuid())->pw_name)});
        const QJsonValue security = settings[QStringLiteral("802-11-wireless-security")];
        EXPECT_EQ(security[QStringLiteral("psk")].toString(), password);
        EXPECT_EQ(security[QStringLiteral("key-mgmt")].toString(), QStringLiteral("wpa-psk"));
        // An empty log would pass the next check without proving anything, so there must be some
        // lines to search.
        EXPECT_FALSE(log.lines().isEmpty());
        EXPECT_FALSE(LogCapture::anyContains(password)) << qPrintable(log.lines().join(u'\n'));
    }
}

TEST_F(NetworkManagerScannerTest, AWrongPasswordIsAWrongPasswordAndLeavesNoConnectionBehind) {
    const QString ssid = QStringLiteral("AiM-MYC6-6013123");
    const QString device = addDevice();
    addAccessPoint(device, QStringLiteral("dash"), ssid, 75, securityWpa2Psk);
    control(QStringLiteral("RequirePassword"), {ssid, QStringLiteral("a-certa")});
    // Comparing with a list taken beforehand keeps the test independent of what the mock sets up
    // by itself; a difference can come just from the join.
    const QStringList before = settingsConnections();

    LogCapture log;
    NetworkManagerScanner scanner(clock, bus.connection());
    const VoidOutcome out = join(scanner, ssid, QStringLiteral("a-errada-77"));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->kind(), WiFiError::Kind::associationFailed);
    EXPECT_EQ(out.error->code(), WiFiError::wrongPasswordCode);
    // A refused password has to land on the certain side of the rules, not merely among the errors
    // where it might be wrong.
    EXPECT_TRUE(WiFiError::isWrongPassword(*out.error));
    EXPECT_EQ(settingsConnections(), before) << "the refused password stays in a connection";
    // The error text and the log are separate ways out for the refused password, so both are
    // searched.
    EXPECT_FALSE(out.error->errorDescription().contains(QStringLiteral("a-errada-77")));
    EXPECT_FALSE(LogCapture::anyContains(QStringLiteral("a-errada-77")));
}

TEST_F(NetworkManagerScannerTest, AJoinThatNeverActivatesEndsAtTheDeadlineAndUndoesItself) {
    const QString ssid = QStringLiteral("AiM-MYC5-4242");
    const QString device = addDevice();
    addAccessPoint(device, QStringLiteral("dash"), ssid, 60, securityNone);
    control(QStringLiteral("SetJoinOutcome"), {ssid, QStringLiteral("never")});
    const QStringList before = settingsConnections();

    NetworkManagerScanner scanner(clock, bus.connection());
    VoidOutcome out;
    auto task = capture(scanner.join(WiFiNetwork(ssid, -60), std::nullopt), &out);
    // The join has to be under way before time is moved, and its recorded activation is the sign
    // that it is.
    ASSERT_TRUE(eventually([&] {
        return calls(managerPath, QStringLiteral("AddAndActivateConnection2")).size() == 1;
    }));
    QTest::qWait(100);
    EXPECT_FALSE(out.done) << "gave up before the deadline";
    // The deadline is 30 seconds, approached in two steps: 29 seconds must not end the join, and
    // one more must. The short real pause after the first step lets the event loop deliver an
    // early end, if there were one.
    clock.advance(29s);
    QTest::qWait(50);
    EXPECT_FALSE(out.done) << "gave up before the deadline";

    clock.advance(1s);
    ASSERT_TRUE(eventually([&] { return out.done; }));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->code(), WiFiError::timedOutCode);
    // Running out of time proves nothing about the password, so the error counts as a possible
    // wrong password and not as a certain one.
    EXPECT_FALSE(WiFiError::isWrongPassword(*out.error));
    EXPECT_TRUE(WiFiError::mayBeWrongPassword(*out.error));
    const QJsonArray deactivated = calls(managerPath, QStringLiteral("DeactivateConnection"));
    ASSERT_EQ(deactivated.size(), 1) << "the activation it started was left running";
    // This is the first activation on this test's own mock, hence the number 1. It shows that the
    // join cancelled the activation it had started itself.
    EXPECT_EQ(deactivated[0].toArray()[0].toString(),
              QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/velmora1"));
    EXPECT_EQ(settingsConnections(), before);
}

// The same rules as in the mapping tests, here checked through a whole join: the mock produces the
// failure and the scanner has to recognise it.
TEST_F(NetworkManagerScannerTest, FailureReasonsFollowTheWrongPasswordRules) {
    struct Case {
        const char* outcome;
        WiFiError::Kind kind;
        qint64 code;
        bool wrong;
        bool mayBe;
    };
    const Case cases[] = {
        {"supplicant-timeout", WiFiError::Kind::associationFailed, 11, false, true},
        {"ssid-not-found", WiFiError::Kind::networkNotFound, 0, false, false},
        {"permission", WiFiError::Kind::associationFailed, WiFiError::notPermittedCode, false,
         false},
    };
    const QString device = addDevice();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Counting up gives the networks AiM-M5-1 to AiM-M5-3, so an outcome scripted for one case
        // cannot affect the next on the shared device.
        const QString ssid = QStringLiteral("AiM-M5-%1").arg(++n);
        addAccessPoint(device, QString::fromLatin1(c.outcome).replace(u'-', u'_'), ssid, 60,
                       securityNone);
        control(QStringLiteral("SetJoinOutcome"), {ssid, QString::fromLatin1(c.outcome)});
        NetworkManagerScanner scanner(clock, bus.connection());
        const VoidOutcome out = join(scanner, ssid, std::nullopt);
        ASSERT_TRUE(out.error.has_value());
        EXPECT_EQ(out.error->kind(), c.kind);
        EXPECT_EQ(out.error->code(), c.code);
        EXPECT_EQ(WiFiError::isWrongPassword(*out.error), c.wrong);
        EXPECT_EQ(WiFiError::mayBeWrongPassword(*out.error), c.mayBe);
    }
}

TEST_F(NetworkManagerScannerTest, AnErrorTextThatRepeatsThePasswordIsScrubbed) {
    const QString ssid = QStringLiteral("AiM-MYC6-777");
    const QString device = addDevice();
    addAccessPoint(device, QStringLiteral("dash"), ssid, 60, securityWpa2Psk);
    // With this outcome the mock refuses the call with a message that quotes the password back.
    control(QStringLiteral("SetJoinOutcome"), {ssid, QStringLiteral("echo")});

    LogCapture log;
    NetworkManagerScanner scanner(clock, bus.connection());
    const VoidOutcome out = join(scanner, ssid, QStringLiteral("hunter2-dash"));
    ASSERT_TRUE(out.error.has_value());
    // The rest of the message must survive. Throwing the whole text away would hide the password
    // too, but also the reason for the refusal.
    EXPECT_TRUE(out.error->text().contains(QStringLiteral("invalid value")))
        << qPrintable(out.error->text());
    EXPECT_FALSE(out.error->errorDescription().contains(QStringLiteral("hunter2-dash")));
    EXPECT_FALSE(QString::fromUtf8(out.error->what()).contains(QStringLiteral("hunter2-dash")));
    EXPECT_FALSE(LogCapture::anyContains(QStringLiteral("hunter2-dash")))
        << qPrintable(log.lines().join(u'\n'));
}

// When the name is not in the list, the join makes one scan that asks for that name and then gives
// up. The clock is not advanced, so this has to end by itself rather than at a deadline.
TEST_F(NetworkManagerScannerTest, ANetworkOutOfRangeIsLookedForOnceAndNotJoined) {
    const QString device = addDevice();
    NetworkManagerScanner scanner(clock, bus.connection());
    const VoidOutcome out = join(scanner, QStringLiteral("AiM-MYC6-1"), std::nullopt);
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(*out.error, WiFiError::networkNotFound(QStringLiteral("AiM-MYC6-1")));
    const QJsonArray scans = calls(device, QStringLiteral("RequestScan"));
    ASSERT_EQ(scans.size(), 1);
    // The first argument of RequestScan is a map of options. Naming the network in it is what
    // makes a hidden one answer.
    EXPECT_EQ(scans[0].toArray()[0].toObject()[QStringLiteral("ssids")].toArray(),
              QJsonArray{QStringLiteral("AiM-MYC6-1")});
    EXPECT_TRUE(calls(managerPath, QStringLiteral("AddAndActivateConnection2")).isEmpty());
}

TEST_F(NetworkManagerScannerTest, ANetworkThatOnlyADirectedScanRevealsIsJoined) {
    const QString device = addDevice();
    // The access point appears only once a scan is requested, so the join has to read the list
    // again after its own scan.
    control(QStringLiteral("RevealOnScan"),
            {device, QStringLiteral("escondida"), QStringLiteral("AiM-M6-55"),
             QVariant::fromValue(uchar(40)), securityNone});
    NetworkManagerScanner scanner(clock, bus.connection());
    // A password is given although the network turns out to be open. It must be left out, because
    // a security section would describe a network that does not exist.
    const VoidOutcome out = join(scanner, QStringLiteral("AiM-M6-55"), QStringLiteral("sobrando"));
    EXPECT_TRUE(out.succeeded()) << (out.error ? qPrintable(out.error->errorDescription()) : "");
    const QJsonArray sent = calls(managerPath, QStringLiteral("AddAndActivateConnection2"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(
        sent[0].toArray()[0].toObject().contains(QStringLiteral("802-11-wireless-security")))
        << "an open network got a password setting";
    // Searches the whole recorded call, so the password would be found under another setting as
    // well.
    EXPECT_FALSE(QJsonDocument(sent).toJson().contains("sobrando"));
}

// The "Casa" connection is set up through the mock, so it stands for one the user had before the
// program started. The scanner has to keep track of what it activated and leave the rest alone.
TEST_F(NetworkManagerScannerTest, LeavingDeactivatesOnlyTheConnectionWeMade) {
    const QString device = addDevice();
    const QString casaAp =
        addAccessPoint(device, QStringLiteral("casa"), QStringLiteral("Casa"), 90, securityNone);
    const QString dashAp = addAccessPoint(device, QStringLiteral("dash"),
                                          QStringLiteral("AiM-MYC6-6013123"), 70, securityNone);
    const QString casaConnection =
        control(QStringLiteral("AddWiFiConnection"),
                {device, QStringLiteral("casa"), QStringLiteral("Casa"), QString()})
            .arguments()
            .value(0)
            .toString();
    const QString casaActive =
        control(QStringLiteral("AddActiveConnection"),
                {QStringList{device}, casaConnection, casaAp, QStringLiteral("casa"), 2u})
            .arguments()
            .value(0)
            .toString();
    // The path is not needed; the access point just has to be there for the join to find.
    Q_UNUSED(dashAp);

    NetworkManagerScanner scanner(clock, bus.connection());
    VoidOutcome nothingYet;
    // Nothing has been joined yet, so leaving succeeds without a call, even though the device is
    // on a network.
    auto early = capture(scanner.disconnect(), &nothingYet);
    ASSERT_TRUE(eventually([&] { return nothingYet.done; }));
    EXPECT_TRUE(calls(managerPath, QStringLiteral("DeactivateConnection")).isEmpty())
        << "left a connection it did not make";

    ASSERT_TRUE(join(scanner, QStringLiteral("AiM-MYC6-6013123"), std::nullopt).succeeded());
    VoidOutcome left;
    auto leaving = capture(scanner.disconnect(), &left);
    ASSERT_TRUE(eventually([&] { return left.done; }));
    EXPECT_TRUE(left.succeeded());

    const QJsonArray deactivated = calls(managerPath, QStringLiteral("DeactivateConnection"));
    ASSERT_EQ(deactivated.size(), 1);
    // The number belongs to the scanner's own activation, so this is the one taken down, and the
    // checks below find the earlier one still active and its saved connection the only one left.
    EXPECT_EQ(deactivated[0].toArray()[0].toString(),
              QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/velmora1"));
    EXPECT_TRUE(activeConnections().contains(casaActive));
    EXPECT_EQ(settingsConnections(), QStringList{casaConnection});
    EXPECT_TRUE(calls(device, QStringLiteral("Disconnect")).isEmpty())
        << "Device.Disconnect stops the system from reconnecting";

    VoidOutcome again;
    auto second = capture(scanner.disconnect(), &again);
    ASSERT_TRUE(eventually([&] { return again.done; }));
    // The total is still one: after leaving, the scanner has forgotten its connection and a second
    // leave does nothing.
    EXPECT_EQ(calls(managerPath, QStringLiteral("DeactivateConnection")).size(), 1);
}

// NetworkManager answers here but lists just a wired device. That must give the same error as a
// missing NetworkManager, and one that does not suggest a wrong password.
TEST_F(NetworkManagerScannerTest, AComputerWithoutWiFiHasNoInterface) {
    control(QStringLiteral("AddEthernetDevice"),
            {QStringLiteral("eth0"), QStringLiteral("eth0"), 100});
    NetworkManagerScanner scanner(clock, bus.connection());
    Outcome<QList<WiFiNetwork>> scanned;
    auto task = capture(scanner.scan(), &scanned);
    ASSERT_TRUE(eventually([&] { return scanned.done; }));
    ASSERT_TRUE(scanned.error.has_value());
    EXPECT_EQ(*scanned.error, WiFiError::noInterface());
    EXPECT_FALSE(WiFiError::mayBeWrongPassword(*scanned.error));
}

// Without NetworkManager on the bus, and without any bus at all (as on CI machines), every
// operation answers at once: no interface, no current network, nothing to leave.
TEST(NetworkManagerScannerAbsent, EveryOperationAnswersAtOnce) {
    PrivateBus empty;
    ASSERT_TRUE(empty.isUp()) << qPrintable(empty.error());
    // No socket exists at this path, so the connection fails at once. The assertion below makes
    // sure of it, since a working bus would turn the second round into a repeat of the first.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/velmora-no-bus"), QStringLiteral("velmora-no-bus"));
    ASSERT_FALSE(none.isConnected());

    // The first round has a bus without NetworkManager and the second has no bus at all. Four
    // operations are started together on one scanner, and the clock is not advanced, so an
    // operation waiting for a deadline would fail the test.
    for (const QDBusConnection& connection : {empty.connection(), none}) {
        FakeClock clock;
        NetworkManagerScanner scanner(clock, connection);
        Outcome<QList<WiFiNetwork>> scanned;
        VoidOutcome joined;
        VoidOutcome left;
        Outcome<std::optional<QString>> current;
        auto a = capture(scanner.scan(), &scanned);
        auto b =
            capture(scanner.join(WiFiNetwork(QStringLiteral("AiM-M6-1"), -50), QStringLiteral("x")),
                    &joined);
        auto c = capture(scanner.disconnect(), &left);
        auto d = capture(scanner.currentSSID(), &current);
        ASSERT_TRUE(eventually(
            [&] { return scanned.done && joined.done && left.done && current.done; }, 5000));
        ASSERT_TRUE(scanned.error.has_value());
        EXPECT_EQ(*scanned.error, WiFiError::noInterface());
        ASSERT_TRUE(joined.error.has_value());
        EXPECT_EQ(*joined.error, WiFiError::noInterface());
        // Leaving counts as a success and the current name as empty, while scanning and joining,
        // which need the hardware, report the missing interface.
        EXPECT_TRUE(left.succeeded());
        ASSERT_TRUE(current.value.has_value());
        EXPECT_FALSE(current.value->has_value());
        // No timer may be left waiting on the clock once the operations have ended.
        EXPECT_EQ(clock.pending(), 0u);
    }
    // Qt keeps named connections in a table until they are dropped by name, so this one is removed
    // for whatever runs later in the process.
    QDBusConnection::disconnectFromBus(QStringLiteral("velmora-no-bus"));
}
