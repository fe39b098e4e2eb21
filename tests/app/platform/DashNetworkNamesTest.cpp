// Dash network names, scanned networks and the wrong-password rules: tables of names and errors.
#include <gtest/gtest.h>

#include <QSet>
#include <limits>
#include <stdexcept>

#include "TestSupport.h"
#include "dash/AiMSSID.h"
#include "platform/MockWiFiScanner.h"
#include "platform/WiFiError.h"
#include "platform/WiFiNetwork.h"

using zavora::MockWiFiScanner;
using zavora::WiFiError;
using zavora::WiFiNetwork;
namespace AiMSSID = zavora::AiMSSID;

namespace {

// A null pointer becomes an absent value, so a table row can tell "no serial" or "no name"
// (nullptr) apart from an empty string, which would come back as a present but empty QString.
std::optional<QString> text(const char* s) {
    if (!s) return std::nullopt;
    return QString::fromUtf8(s);
}

}  // namespace

// Each row states what the four readers give for one name. The rows fix the splitting at dashes:
// extra dashes before the serial are skipped ("AiM-M6--123-Pit" gives 123 and Pit), while after
// the serial a single dash is the separator and the rest is the name as it stands
// ("AiM-M6-123--Pit" gives "-Pit"). A trailing dash with nothing behind it gives no name. The
// prefix must open the text and is case-sensitive.
TEST(AiMSSID, NamesAreTakenApartIntoSerialTextSerialNumberAndDashName) {
    struct Case {
        const char* ssid;
        bool matches;
        const char* serial;
        // Absent when there is no serial text, and also when the text is not a number that fits 32
        // bits. 4294967295 still fits and 4294967296 does not, though its text is kept as the
        // serial; "12a" likewise keeps its text but has no number.
        std::optional<quint32> number;
        const char* name;
    };
    const Case cases[] = {
        {"AiM-MYC6-6013123", true, "6013123", 6013123u, nullptr},
        {"AiM-MYC6-0023404-Pit", true, "0023404", 23404u, "Pit"},
        {"AiM-MYC5-1234-Equipe-Azul", true, "1234", 1234u, "Equipe-Azul"},
        {"AiM-M6-0013124-Azul", true, "0013124", 13124u, "Azul"},
        {"AiM-M5-+77", true, "+77", 77u, nullptr},
        {"AiM-M6-", true, nullptr, std::nullopt, nullptr},
        {"AiM-M6-123-", true, "123", 123u, nullptr},
        {"AiM-M6-123--Pit", true, "123", 123u, "-Pit"},
        {"AiM-M6--123-Pit", true, "123", 123u, "Pit"},
        {"AiM-M6-12a", true, "12a", std::nullopt, nullptr},
        {"AiM-M6-4294967295", true, "4294967295", 4294967295u, nullptr},
        {"AiM-M6-4294967296", true, "4294967296", std::nullopt, nullptr},
        {"AiM-MYC6", false, nullptr, std::nullopt, nullptr},
        {"aim-M6-1", false, nullptr, std::nullopt, nullptr},
        {"XAiM-MYC6-1", false, nullptr, std::nullopt, nullptr},
        {"AiM-MYC7-1", false, nullptr, std::nullopt, nullptr},
        {"Paddock", false, nullptr, std::nullopt, nullptr},
        {"iPhone da Equipe", false, nullptr, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ssid);
        const QString ssid = QString::fromUtf8(c.ssid);
        EXPECT_EQ(AiMSSID::matches(ssid), c.matches);
        EXPECT_EQ(AiMSSID::serial(ssid), text(c.serial));
        EXPECT_EQ(AiMSSID::numericSerial(ssid), c.number);
        EXPECT_EQ(AiMSSID::name(ssid), text(c.name));
    }
    // A pattern that grows or shrinks fails here even when the names in the table still come out
    // right.
    EXPECT_EQ(QString::fromLatin1(AiMSSID::pattern).size(), 23);
}

// The rows agree with comparing the parsed text to the serial modulo ten to the length of the
// text. For "6013123" against 16013123, the seven last digits are 6013123, so it matches; "124"
// against 24 does not, because 24 modulo 1000 is 24. The sign counts towards the length: "+24"
// looks at three digits, so 124 fails and 1024 passes. An empty text, one with letters or one too
// large for 32 bits matches nothing.
TEST(AiMSSID, ASerialTextMatchesTheLastDigitsOfASerial) {
    struct Case {
        const char* text;
        quint32 serial;
        bool matches;
    };
    const Case cases[] = {
        {"0013124", 13124, true},
        {"6013123", 6013123, true},
        {"6013123", 16013123, true},
        {"6013123", 96013123, true},
        {"6013123", 6013124, false},
        {"13124", 0, false},
        {"", 13124, false},
        {"12345678901", 1, false},
        {"1234567890", 1234567890, true},
        {"4294967295", 4294967295u, true},
        {"+24", 24, true},
        {"+24", 124, false},
        {"+24", 1024, true},
        {"12a", 12, false},
        {"124", 24, false},
        {"0", 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AiMSSID::serialMatches(QString::fromUtf8(c.text), c.serial), c.matches);
    }
}

// List equality also checks the order. In the second scan the name seen at -60 and again at -45
// appears once, as the -45 entry with that entry's own security. The two networks tied at -50 keep
// their scan order, and "Casa" is dropped although it has the strongest signal, because its name
// is not a dash name.
TEST(AiMSSID, DashNetworksAreTheStrongestOfEachNameInScanOrderAmongEquals) {
    EXPECT_EQ(AiMSSID::dashNetworks(MockWiFiScanner::sampleNetworks()),
              (QList<WiFiNetwork>{WiFiNetwork(QStringLiteral("AiM-MYC6-6013123"), -55, false),
                                  WiFiNetwork(QStringLiteral("AiM-M6-0013124-Azul"), -70, false)}));
    const QList<WiFiNetwork> scan{
        WiFiNetwork(QStringLiteral("AiM-M6-1"), -60),
        WiFiNetwork(QStringLiteral("AiM-M5-2"), -50),
        WiFiNetwork(QStringLiteral("AiM-M6-1"), -45, true),
        WiFiNetwork(QStringLiteral("AiM-MYC5-3"), -50),
        WiFiNetwork(QStringLiteral("Casa"), -30),
    };
    EXPECT_EQ(AiMSSID::dashNetworks(scan),
              (QList<WiFiNetwork>{WiFiNetwork(QStringLiteral("AiM-M6-1"), -45, true),
                                  WiFiNetwork(QStringLiteral("AiM-M5-2"), -50),
                                  WiFiNetwork(QStringLiteral("AiM-MYC5-3"), -50)}));
}

TEST(AiMSSID, OnlyTheDashsOwnNetworkIsAnAccessPointHost) {
    EXPECT_TRUE(AiMSSID::isAPHost(QStringLiteral("10.0.0.1")));
    EXPECT_TRUE(AiMSSID::isAPHost(QStringLiteral("10.0.0.37")));
    EXPECT_FALSE(AiMSSID::isAPHost(QStringLiteral("10.0.1.5")));
    EXPECT_FALSE(AiMSSID::isAPHost(QStringLiteral("192.168.0.10")));
}

// The security state has three values: secured, open and unreported. It is stored as "secured",
// the opposite of the "open" flag that withOpen and securedFrom take, so true goes in and false
// comes out. An unreported network still counts as open.
TEST(WiFiNetwork, OpennessSecurityAndEqualityCoverTheUnreportedState) {
    EXPECT_EQ(WiFiNetwork::withOpen(QStringLiteral("a"), -50, true).secured, false);
    EXPECT_EQ(WiFiNetwork::withOpen(QStringLiteral("a"), -50, false).secured, true);
    EXPECT_TRUE(WiFiNetwork(QStringLiteral("a"), -50).isOpen());
    EXPECT_FALSE(WiFiNetwork(QStringLiteral("a"), -50, true).isOpen());
    EXPECT_EQ(WiFiNetwork::securedFrom(std::nullopt), std::nullopt);
    EXPECT_EQ(WiFiNetwork::securedFrom(true), false);
    EXPECT_EQ(WiFiNetwork::securedFrom(false), true);

    // Four entries with one exact duplicate leave three. That needs the hash and the equality to
    // agree, and to keep unreported apart from reported-open, even though isOpen would answer true
    // for both.
    const QSet<WiFiNetwork> three{
        WiFiNetwork(QStringLiteral("a"), -50), WiFiNetwork(QStringLiteral("a"), -50, false),
        WiFiNetwork(QStringLiteral("a"), -50, true), WiFiNetwork(QStringLiteral("a"), -50, true)};
    EXPECT_EQ(three.size(), 3);
    EXPECT_NE(WiFiNetwork(QStringLiteral("a"), -50), WiFiNetwork(QStringLiteral("a"), -51));
}

// Two questions are asked of each error: is the password certainly wrong, and could it be. The
// second has to be true wherever the first is. Errors with a definite other cause, such as a full
// access point or a missing interface, answer false to both; a cause that leaves the password in
// doubt, including a thrown value that is no Wi-Fi error, answers false and then true.
TEST(WiFiError, TheWrongPasswordRules) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        bool wrong;
        bool mayBe;
    };
    // Taking the argument by value lets make_exception_ptr keep its concrete type, so the table
    // can hold a WiFiError, a runtime_error and a plain int side by side.
    auto p = [](auto e) { return std::make_exception_ptr(e); };
    const Case cases[] = {
        {"wrong password code", p(WiFiError::associationFailed(-3925, QStringLiteral("x"))), true,
         true},
        {"out of memory", p(WiFiError::associationFailed(-3901, {})), false, false},
        {"not supported", p(WiFiError::associationFailed(-3903, {})), false, false},
        {"access point full", p(WiFiError::associationFailed(-3913, {})), false, false},
        {"ipc failure", p(WiFiError::associationFailed(-3929, {})), false, false},
        {"not permitted", p(WiFiError::associationFailed(-3930, {})), false, false},
        {"join deadline", p(WiFiError::associationFailed(WiFiError::timedOutCode, {})), false,
         true},
        {"supplicant reason", p(WiFiError::associationFailed(8, {})), false, true},
        {"network not found", p(WiFiError::networkNotFound(QStringLiteral("n"))), false, false},
        {"join failed", p(WiFiError::joinFailed(QStringLiteral("n"))), false, true},
        {"no interface", p(WiFiError::noInterface()), false, false},
        {"not a Wi-Fi error", p(std::runtime_error("cancelado")), false, true},
        {"not even an exception", p(42), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WiFiError::isWrongPassword(c.error), c.wrong);
        EXPECT_EQ(WiFiError::mayBeWrongPassword(c.error), c.mayBe);
    }
    // Rethrowing a null exception_ptr is undefined behaviour, so a null has to be answered before
    // the error is looked at.
    EXPECT_FALSE(WiFiError::isWrongPassword(std::exception_ptr()));
}

// The texts are compared whole, since they are what a user reads. A failed association shows the
// text it was given and leaves its numeric code out.
TEST(WiFiError, EachCaseHasItsPortugueseText) {
    EXPECT_EQ(WiFiError::networkNotFound(QStringLiteral("AiM-M6-1")).errorDescription(),
              QStringLiteral("Rede Wi-Fi \"AiM-M6-1\" não encontrada."));
    EXPECT_EQ(WiFiError::joinFailed(QStringLiteral("AiM-M6-1")).errorDescription(),
              QStringLiteral("Não foi possível entrar na rede Wi-Fi \"AiM-M6-1\"."));
    EXPECT_EQ(WiFiError::associationFailed(-3925, QStringLiteral("senha incorreta (simulado)"))
                  .errorDescription(),
              QStringLiteral("Falha ao entrar na rede Wi-Fi: senha incorreta (simulado)"));
    EXPECT_EQ(WiFiError::noInterface().errorDescription(),
              QStringLiteral("Nenhuma interface Wi-Fi disponível neste computador."));
    // what() carries the same sentence as UTF-8 bytes; decoding it any other way would spoil the
    // accents.
    EXPECT_EQ(QString::fromUtf8(WiFiError::noInterface().what()),
              WiFiError::noInterface().errorDescription());
}
