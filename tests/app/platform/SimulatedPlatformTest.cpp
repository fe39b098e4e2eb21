// The scripted Wi-Fi and location permission that tests and staged runs use, and the live location
// answer of Linux (always authorised).
#include <gtest/gtest.h>

#include <limits>

#include "TestSupport.h"
#include "platform/LocationAuthorizing.h"
#include "platform/MockWiFiScanner.h"

using namespace platform_test;
using zavora::LocationAuthorization;
using zavora::MockLocationAuthorizer;
using zavora::MockWiFiScanner;
using zavora::SystemLocationAuthorizer;
using zavora::WiFiError;
using zavora::WiFiNetwork;

namespace {

// These tests script a MockWiFiScanner with networks, a required password or a number of failures,
// then join, scan and disconnect and compare the outcome with the records the scanner keeps. The
// helpers join and current turn its tasks into plain results without running an event loop, so the
// mock has to answer at once. The location tests set the scripted authorizer, whose reports are
// counted, against the Linux one, whose answer stays the same.
const QString dash = QStringLiteral("AiM-MYC6-6013123");

VoidOutcome join(MockWiFiScanner& scanner, const QString& ssid, std::optional<QString> password) {
    VoidOutcome out;
    auto task = capture(scanner.join(WiFiNetwork(ssid, -60), password), &out);
    // done is read straight after capture with no wait, so a task that suspended would fail here
    // and not time out later.
    EXPECT_TRUE(out.done) << "the scripted scanner suspended";
    return out;
}

std::optional<QString> current(MockWiFiScanner& scanner) {
    Outcome<std::optional<QString>> out;
    auto task = capture(scanner.currentSSID(), &out);
    // Two levels of optional fold into one: a failed reading and "no network joined" both come
    // back as nullopt.
    return out.value.value_or(std::nullopt);
}

}  // namespace

TEST(MockWiFiScanner, ARequiredPasswordRejectsAJoinWithoutItAndAcceptsTheRightOne) {
    MockWiFiScanner scanner(MockWiFiScanner::sampleNetworks(), QStringLiteral("Paddock"));
    scanner.requirePassword(QStringLiteral("segredo"), dash);

    const VoidOutcome refused = join(scanner, dash, std::nullopt);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(*refused.error,
              WiFiError::associationFailed(-3925, QStringLiteral("senha incorreta (simulado)")));
    EXPECT_TRUE(WiFiError::isWrongPassword(*refused.error));
    // A refused join leaves the earlier network in place.
    EXPECT_EQ(current(scanner), QStringLiteral("Paddock"));
    // attempts and joinPasswords include the refused try, with nullopt for a password not given,
    // while joinHistory below holds just the join that succeeded.
    EXPECT_EQ(scanner.attempts(), QStringList{dash});
    EXPECT_EQ(scanner.joinPasswords(), QList<std::optional<QString>>{std::nullopt});

    EXPECT_TRUE(join(scanner, dash, QStringLiteral("segredo")).succeeded());
    EXPECT_EQ(current(scanner), dash);
    EXPECT_EQ(scanner.joinHistory(), QStringList{dash});
}

TEST(MockWiFiScanner, ScriptedFailuresCountDownAndAPasswordFailureUsesNoneOfThem) {
    MockWiFiScanner scanner(MockWiFiScanner::sampleNetworks(), QStringLiteral("Paddock"));
    scanner.failJoins(dash, 2);
    scanner.requirePassword(QStringLiteral("s"), dash);
    // The password is checked before the countdown. Had this try used one of the 2 failures, the
    // second pass of the loop would succeed and its assertion would fail.
    EXPECT_TRUE(WiFiError::isWrongPassword(*join(scanner, dash, QStringLiteral("x")).error));
    for (int i = 0; i < 2; ++i) {
        const VoidOutcome out = join(scanner, dash, QStringLiteral("s"));
        ASSERT_TRUE(out.error.has_value());
        EXPECT_EQ(*out.error, WiFiError::joinFailed(dash));
        EXPECT_FALSE(WiFiError::isWrongPassword(*out.error));
        // A general join failure leaves the cause open: it may be the password, but is not known
        // to be, so the two predicates differ.
        EXPECT_TRUE(WiFiError::mayBeWrongPassword(*out.error));
    }
    EXPECT_TRUE(join(scanner, dash, QStringLiteral("s")).succeeded());

    // A count this large never runs out in practice, which makes the network fail for good.
    scanner.failJoins(QStringLiteral("Paddock"), std::numeric_limits<qint64>::max());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(join(scanner, QStringLiteral("Paddock"), std::nullopt).error.has_value());
}

TEST(MockWiFiScanner, ANameOutOfRangeIsNotFoundAndADisconnectReturnsToTheRejoinNetwork) {
    MockWiFiScanner scanner(MockWiFiScanner::sampleNetworks(), QStringLiteral("Paddock"));
    const VoidOutcome missing = join(scanner, QStringLiteral("AiM-M5-9"), std::nullopt);
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_EQ(*missing.error, WiFiError::networkNotFound(QStringLiteral("AiM-M5-9")));
    // A network that is not there says nothing about the password, so this error must not count as
    // a possible wrong one.
    EXPECT_FALSE(WiFiError::mayBeWrongPassword(*missing.error));

    ASSERT_TRUE(join(scanner, dash, std::nullopt).succeeded());
    VoidOutcome left;
    auto a = capture(scanner.disconnect(), &left);
    EXPECT_EQ(current(scanner), QStringLiteral("Paddock"));
    // A disconnect is recorded as "-", and the automatic return to Paddock adds no entry of its
    // own.
    EXPECT_EQ(scanner.joinHistory(), (QStringList{dash, QStringLiteral("-")}));

    // With no rejoin network set, the same disconnect ends with no network at all.
    scanner.setAutoRejoin(std::nullopt);
    ASSERT_TRUE(join(scanner, dash, std::nullopt).succeeded());
    VoidOutcome leftAgain;
    auto b = capture(scanner.disconnect(), &leftAgain);
    EXPECT_EQ(current(scanner), std::nullopt);
}

TEST(MockWiFiScanner, EveryScanCountsAndReturnsTheListAsSet) {
    MockWiFiScanner scanner({}, QStringLiteral("b"));
    // "b" stands before "a", so a scan that sorted by name would fail the comparison.
    scanner.setNetworks(
        {WiFiNetwork(QStringLiteral("b"), -1), WiFiNetwork(QStringLiteral("a"), -2)});
    for (int i = 0; i < 2; ++i) {
        Outcome<QList<WiFiNetwork>> out;
        auto task = capture(scanner.scan(), &out);
        ASSERT_TRUE(out.value.has_value());
        EXPECT_EQ(*out.value, (QList<WiFiNetwork>{WiFiNetwork(QStringLiteral("b"), -1),
                                                  WiFiNetwork(QStringLiteral("a"), -2)}))
            << "scan " << i;
        // Scanning does not disturb the current network, which here comes from the constructor and
        // not from a join.
        EXPECT_EQ(current(scanner), QStringLiteral("b")) << "reading " << i;
    }
    EXPECT_EQ(scanner.scanCount(), 2);
}

TEST(MockLocationAuthorizer, StoringAStatusAlwaysReportsAndRequestsOnlyCount) {
    MockLocationAuthorizer authorizer(LocationAuthorization::notDetermined);
    int reports = 0;
    authorizer.setOnChange([&] {
        ++reports;
        // The callback reads the status back, so the new value must be stored before the report
        // goes out.
        EXPECT_EQ(authorizer.status(), LocationAuthorization::denied);
    });
    authorizer.setStatus(LocationAuthorization::denied);
    authorizer.setStatus(LocationAuthorization::denied);
    // The second call stores the same status and still reports: there is no comparison with the
    // old value.
    EXPECT_EQ(reports, 2);
    authorizer.requestAuthorization();
    authorizer.requestAuthorization();
    authorizer.openSystemSettings();
    EXPECT_EQ(authorizer.requests(), 2);
    EXPECT_EQ(authorizer.settingsOpened(), 1);
    EXPECT_EQ(authorizer.status(), LocationAuthorization::denied);
    // Requests and opening the settings are counted but neither change the status nor report.
    EXPECT_EQ(reports, 2);
}

TEST(SystemLocationAuthorizer, LinuxIsAlwaysAuthorisedAndNeverReportsAChange) {
    SystemLocationAuthorizer authorizer;
    int reports = 0;
    authorizer.setOnChange([&] { ++reports; });
    EXPECT_EQ(authorizer.status(), LocationAuthorization::authorized);
    authorizer.requestAuthorization();
    authorizer.openSystemSettings();
    EXPECT_EQ(authorizer.status(), LocationAuthorization::authorized);
    EXPECT_EQ(reports, 0);
    // The callback is kept and can be read back, even though nothing above called it.
    EXPECT_TRUE(static_cast<bool>(authorizer.onChange()));
}
