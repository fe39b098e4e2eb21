// What NetworkManager's answers become: access points as scanned networks, failure reasons and
// D-Bus refusals as Wi-Fi errors under the wrong-password rules, and passwords scrubbed from text.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/NetworkManagerMapping.h"

using zavora::WiFiError;
using zavora::WiFiNetwork;
namespace map = zavora::NetworkManagerMapping;

// The scale runs linearly from -100 at 0 % to -40 at 100 %, which is 0.6 dBm per point. So 75
// gives -100 + 45 = -55, and 33 gives -80.2, reported as -80. Input outside 0 to 100 is clamped
// first: 150 reads as -40 and -5 as -100.
TEST(NetworkManagerMapping, StrengthInPerCentBecomesTheDbmItCameFrom) {
    const std::pair<int, qint64> cases[] = {{100, -40}, {75, -55}, {50, -70},  {0, -100},
                                            {33, -80},  {1, -99},  {150, -40}, {-5, -100}};
    for (const auto& [percent, dbm] : cases)
        EXPECT_EQ(map::dbmFromPercent(percent), dbm) << percent;
}

// After the name bytes and the strength come three sets of flags: the general ones, then WPA, then
// RSN. One of them being set is enough for a secured network, as the WEP row shows with just the
// general flag.
TEST(NetworkManagerMapping, AccessPointsBecomeNetworksAndHiddenOnesNone) {
    EXPECT_EQ(map::networkFromAccessPoint("AiM-MYC6-1", 75, 0, 0, 0),
              WiFiNetwork(QStringLiteral("AiM-MYC6-1"), -55, false));
    EXPECT_EQ(map::networkFromAccessPoint("Casa", 50, 0x1, 0, 0x188),
              WiFiNetwork(QStringLiteral("Casa"), -70, true));
    EXPECT_EQ(map::networkFromAccessPoint("WEP", 50, 0x1, 0, 0),
              WiFiNetwork(QStringLiteral("WEP"), -70, true));
    // A hidden network reports its name either as no bytes or as zero bytes, and neither form may
    // turn into a network with a blank name.
    EXPECT_EQ(map::networkFromAccessPoint(QByteArray(), 90, 0, 0, 0), std::nullopt);
    EXPECT_EQ(map::networkFromAccessPoint(QByteArray(3, '\0'), 90, 0, 0, 0), std::nullopt);
    EXPECT_EQ(map::networkFromAccessPoint("Caf\xc3\xa9", 50, 0, 0, 0)->ssid,
              QStringLiteral("Caf\u00e9"));
    // Names are raw bytes and need not be valid UTF-8. Each byte that cannot be decoded becomes
    // one replacement character, and the rest of the name survives.
    EXPECT_EQ(map::networkFromAccessPoint("\xff\xfe-AiM", 50, 0, 0, 0)->ssid,
              QStringLiteral("\uFFFD\uFFFD-AiM"));
}

// The WPA flags come first and the RSN flags second. 0x588 combines the 0x100 bit of 0x188 with
// the 0x400 bit of 0x488 and still gives wpa-psk, so a network that offers both is joined the
// older way; sae is left for the case where 0x400 stands without 0x100.
TEST(NetworkManagerMapping, KeyManagementIsSaeOnlyForWpa3OnlyNetworks) {
    EXPECT_EQ(map::keyManagement(0, 0x188), QStringLiteral("wpa-psk"));
    EXPECT_EQ(map::keyManagement(0x148, 0), QStringLiteral("wpa-psk"));
    EXPECT_EQ(map::keyManagement(0, 0x488), QStringLiteral("sae"));
    EXPECT_EQ(map::keyManagement(0, 0x588), QStringLiteral("wpa-psk"));
}

// Device reasons and active-connection reasons are separate numberings. The number 9 as a device
// reason stays 9 and leaves the password merely in doubt, while 9 as an active reason means
// missing secrets and becomes -3925, a certain wrong password. An active reason 6 is translated to
// the device numbering's 11.
TEST(NetworkManagerMapping, FailureReasonsFollowTheWrongPasswordRules) {
    struct Case {
        const char* what;
        WiFiError error;
        WiFiError::Kind kind;
        // Errors of a kind that carries no code report 0 here.
        qint64 code;
        bool wrong;
        bool mayBe;
    };
    const QString ssid = QStringLiteral("AiM-M6-1");
    const Case cases[] = {
        {"no secrets", map::fromDeviceReason(7, ssid), WiFiError::Kind::associationFailed, -3925,
         true, true},
        {"supplicant disconnect", map::fromDeviceReason(8, ssid),
         WiFiError::Kind::associationFailed, 8, false, true},
        {"supplicant config", map::fromDeviceReason(9, ssid), WiFiError::Kind::associationFailed, 9,
         false, true},
        {"supplicant failed", map::fromDeviceReason(10, ssid), WiFiError::Kind::associationFailed,
         10, false, true},
        {"supplicant timeout", map::fromDeviceReason(11, ssid), WiFiError::Kind::associationFailed,
         11, false, true},
        {"no address", map::fromDeviceReason(5, ssid), WiFiError::Kind::associationFailed, 5, false,
         true},
        {"ssid not found", map::fromDeviceReason(53, ssid), WiFiError::Kind::networkNotFound, 0,
         false, false},
        {"active: no secrets", map::fromActiveReason(9, ssid), WiFiError::Kind::associationFailed,
         -3925, true, true},
        {"active: connect timeout", map::fromActiveReason(6, ssid),
         WiFiError::Kind::associationFailed, 11, false, true},
        {"active: other", map::fromActiveReason(3, ssid), WiFiError::Kind::associationFailed, 1,
         false, true},
        {"deadline", map::timedOut(ssid, 30), WiFiError::Kind::associationFailed, -3905, false,
         true},
        {"permission",
         map::fromDBusError("org.freedesktop.NetworkManager.PermissionDenied", "x", ssid, {}),
         WiFiError::Kind::associationFailed, -3930, false, false},
        {"access denied",
         map::fromDBusError("org.freedesktop.DBus.Error.AccessDenied", "x", ssid, {}),
         WiFiError::Kind::associationFailed, -3930, false, false},
        {"no NetworkManager",
         map::fromDBusError("org.freedesktop.DBus.Error.ServiceUnknown", "x", ssid, {}),
         WiFiError::Kind::noInterface, 0, false, false},
        {"no bus", map::fromDBusError("org.freedesktop.DBus.Error.Disconnected", "x", ssid, {}),
         WiFiError::Kind::noInterface, 0, false, false},
        {"too old", map::fromDBusError("org.freedesktop.DBus.Error.UnknownMethod", "x", ssid, {}),
         WiFiError::Kind::associationFailed, -3903, false, false},
        {"no reply", map::fromDBusError("org.freedesktop.DBus.Error.NoReply", "x", ssid, {}),
         WiFiError::Kind::associationFailed, -3929, false, false},
        {"other refusal",
         map::fromDBusError("org.freedesktop.NetworkManager.Failed", "x", ssid, {}),
         WiFiError::Kind::associationFailed, -3929, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(WiFiError::isWrongPassword(c.error), c.wrong);
        EXPECT_EQ(WiFiError::mayBeWrongPassword(c.error), c.mayBe);
        // The text starts with the code after mapping, not the raw reason: device reason 7 reads
        // "NetworkManager/-3925 ". The other kinds have no such prefix to check.
        if (c.kind == WiFiError::Kind::associationFailed) {
            EXPECT_TRUE(c.error.text().startsWith(QStringLiteral("NetworkManager/") +
                                                  QString::number(c.code) + u' '))
                << qPrintable(c.error.text());
        }
    }
}

// The refusal repeats the password twice, in quotes and again after a line break, so replacing one
// occurrence would not be enough. Line breaks have to go as well, which keeps the error on a
// single line.
TEST(NetworkManagerMapping, PasswordsAreScrubbedFromEveryText) {
    const WiFiError e = map::fromDBusError(
        "org.freedesktop.NetworkManager.Settings.Connection.InvalidProperty",
        "psk: 'abc123' is invalid;\nabc123 again", QStringLiteral("n"), QStringLiteral("abc123"));
    EXPECT_FALSE(e.text().contains(QStringLiteral("abc123"))) << qPrintable(e.text());
    EXPECT_FALSE(e.text().contains(u'\n'));
    // An empty password must leave the text alone. An empty search string matches at every
    // position, so a plain replacement would riddle the text with markers.
    EXPECT_EQ(map::scrub(QStringLiteral("x"), QString()), QStringLiteral("x"));
    // Long texts are cut to at most 200 characters, even when there was nothing to scrub.
    EXPECT_LE(map::scrub(QString(500, u'a'), QStringLiteral("b")).size(), 200);
}
