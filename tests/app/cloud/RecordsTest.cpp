// The cloud records and pure rules: configuration loading, failure mapping, session expiry, size
// texts, version comparison, answer readers (factors, enrolment, profile, administrator rows) and
// the sign-in helpers. No network.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <clocale>

#include "../qt_print.h"
#include "Support.h"
#include "bridge/Nucleo.h"
#include "bridge/WireReader.h"
#include "cloud/AccountRecords.h"
#include "cloud/AdminApi.h"
#include "cloud/CloudConfig.h"
#include "cloud/CloudEntry.h"
#include "cloud/CloudError.h"
#include "cloud/CloudLogin.h"
#include "cloud/CloudSession.h"
#include "cloud/CloudSyncTypes.h"
#include "support/Settings.h"

using namespace zavora;

// Checks the rules that turn outside text into values: environment variables, stored sessions,
// JSON answers, typed codes and passwords. Inputs sit on both sides of each limit, and unreadable
// ones must give an empty result, a default or a CloudError. Sessions and failures come through
// the core, while the account and administrator records are built from JSON. Tests keep their
// files in temporary folders, and the one that changes the process locale puts it back, so they
// can run in any order.
TEST(CloudConfig, OverrideNeedsBothVariablesAnHttpAddressWithAHostAndAKey) {
    struct Case {
        QHash<QString, QString> env;
        std::optional<QString> base;  // of the override, none when refused
    };
    const QString s = CloudConfig::serverVariable, k = CloudConfig::keyVariable;
    const Case cases[] = {
        {{}, std::nullopt},
        {{{s, "http://127.0.0.1:5000"}}, std::nullopt},
        {{{s, "http://127.0.0.1:5000"}, {k, "   "}}, std::nullopt},
        {{{s, " https://nuvem.example.org/ \n"}, {k, " pk "}},
         QString("https://nuvem.example.org")},
        {{{s, "ftp://nuvem.example.org"}, {k, "pk"}}, std::nullopt},
        {{{s, "nuvem.example.org"}, {k, "pk"}}, std::nullopt},
        {{{s, "HTTPS://nuvem.example.org"}, {k, "pk"}}, std::nullopt},
        {{{s, "http://"}, {k, "pk"}}, std::nullopt},
        {{{s, "http://127.0.0.1:5000//"}, {k, "pk"}}, QString("http://127.0.0.1:5000")},
    };
    for (const Case& c : cases) {
        const auto o = CloudConfig::override(c.env);
        EXPECT_EQ(o.has_value(), c.base.has_value()) << c.env.value(s);
        // EXPECT does not stop the test, so both sides are checked before they are read.
        if (o && c.base) {
            EXPECT_EQ(o->base(), *c.base);
            EXPECT_EQ(o->anonKey, QStringLiteral("pk"));
        }
    }
}

TEST(CloudConfig, LoadRemovesTheLegacyKeysAndOnlyDevelopmentBuildsTakeTheOverride) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("velmora.conf"));
    settings.setValue("nuvemURL", "https://velho.example");
    // A number instead of a text: the old key must go whatever kind of value it holds.
    settings.setValue("nuvemChave", 42);
    settings.setValue("outra", "fica");
    const QHash<QString, QString> env = {{CloudConfig::serverVariable, "http://127.0.0.1:9"},
                                         {CloudConfig::keyVariable, "chave"}};
    // The environment holds a valid override here, yet with the development flag off the built-in
    // configuration wins. The same call removes the old keys.
    EXPECT_EQ(CloudConfig::load(settings, env, false), CloudConfig::builtIn());
    EXPECT_FALSE(settings.contains("nuvemURL"));
    EXPECT_FALSE(settings.contains("nuvemChave"));
    EXPECT_TRUE(settings.contains("outra"));
    const CloudConfig dev = CloudConfig::load(settings, env, true);
    EXPECT_EQ(dev.base(), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(CloudConfig::load(settings, env, true), dev);
    // The built-in backend is a deployment setting; unconfigured, it points nowhere real.
    EXPECT_TRUE(CloudConfig::builtIn().url.scheme() == QLatin1String("https"));
    EXPECT_EQ(CloudConfig::builtIn().anonKey.size(), 46);
}

TEST(CloudError, CoreFailuresPickTheCaseByCodeAndKeepTheirText) {
    using K = CloudError::Kind;
    // The position in this table is the core's code: 1 gives offline, 4 gives badCode, 9 gives
    // server. Codes 0 and 10 both end as badResponse, so an unfamiliar code still yields an error
    // that can be shown.
    const K kinds[] = {K::badResponse, K::offline,      K::unauthorized,  K::badLogin,
                       K::badCode,     K::notConfirmed, K::accountExists, K::wait,
                       K::refused,     K::server,       K::badResponse};
    for (quint32 code = 0; code <= 10; ++code) {
        const CloudError e = CloudError::from(Nucleo::Failure(7, code, "texto"));
        EXPECT_EQ(e.kind(), kinds[code]) << code;
        EXPECT_EQ(e.message(), QStringLiteral("texto"));
    }
    // The code counts only together with the first number: 1 means offline under 7, but under 6 it
    // is a badResponse.
    EXPECT_EQ(CloudError::from(Nucleo::Failure(6, 1, "banco")).kind(), K::badResponse);
    EXPECT_EQ(CloudError::from(WireReader::Malformed{}).kind(), K::badResponse);
    // An error that is already a CloudError passes through with its kind and text unchanged.
    const CloudError same = CloudError::refused("x");
    EXPECT_EQ(CloudError::from(same), same);
}

TEST(CloudSession, ExpiringIsAskedAtEachMomentNotRememberedFromTheRead) {
    CloudSession s;
    // The expiry is in seconds and the moment asked about in milliseconds. 100 s is 100,000 ms,
    // and a session counts as expiring with less than 60,000 ms left.
    s.expiresAt = 100;
    EXPECT_TRUE(s.expiring(40001));   // 59,999 ms left
    EXPECT_FALSE(s.expiring(40000));  // 60,000 ms left
    EXPECT_TRUE(s.expiring(200000));  // already expired
    // These expiries do not fit a qint64 once turned into milliseconds, so the comparison must not
    // wrap around: the largest never counts as expiring and the smallest does.
    s.expiresAt = std::numeric_limits<qint64>::max();
    EXPECT_FALSE(s.expiring(std::numeric_limits<qint64>::max()));
    s.expiresAt = std::numeric_limits<qint64>::min();
    EXPECT_TRUE(s.expiring(std::numeric_limits<qint64>::min()));

    // Read through the core at one moment, asked again later.
    const auto read = CloudSession::fromText(cloudtest::sessionText("u1", 1000), 0);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->expiring(0));
    // The expiry at 1000 s is 1,000,000 ms, which leaves 1,000 ms here. The answer follows the
    // moment passed in, not the 0 given when the text was read.
    EXPECT_TRUE(read->expiring(999'000));
    EXPECT_EQ(read->userID, QStringLiteral("u1"));
    EXPECT_FALSE(read->email.has_value());
    EXPECT_FALSE(CloudSession::fromText("não é json", 0).has_value());
}

TEST(CloudSize, ByteCountsReadAsMegabytesOrGigabytesWithAComma) {
    // A megabyte is 1,048,576 bytes, and whole ones are shown rounded: 1,572,864 bytes are 1.5 and
    // read "2 MB". The unit is chosen before rounding, so one byte short of a gigabyte reads "1024
    // MB". Gigabytes keep one decimal, dropped when it is zero. Negative counts read as nothing
    // used.
    const std::pair<qint64, const char*> cases[] = {
        {-5, "0 MB"},
        {0, "0 MB"},
        {1, "< 1 MB"},
        {500000, "< 1 MB"},
        {1048575, "< 1 MB"},
        {1048576, "1 MB"},
        {1572864, "2 MB"},
        {734003200, "700 MB"},
        {1073741823, "1024 MB"},
        {1073741824, "1 GB"},
        {1610612736, "1,5 GB"},
        {10737418240, "10 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(CloudSize::text(bytes), QString::fromUtf8(text)) << bytes;
    // The same texts under the user's Brazilian locale, which the application takes on at start
    // (its decimal point is a comma).
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Stops the test when the locale is not installed, since the second loop would then only
    // repeat the first.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "pt_BR.UTF-8"), nullptr)
        << "scripts/setup makes pt_BR.UTF-8";
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(CloudSize::text(bytes), QString::fromUtf8(text)) << bytes << " em pt_BR";
    // The locale belongs to the whole process, so it has to be restored for the tests that run
    // after this one.
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(AppConfig, VersionsCompareAsDottedNumbersAndUnreadableOnesNeverDemandAnUpdate) {
    struct Case {
        std::optional<QString> version, minimum;
        bool older;
    };
    // Parts compare as numbers, so 1.2 is older than 1.10 because 2 is less than 10. Missing parts
    // count as zero, which makes 1.2 and 1.2.0 equal. Spaces and tabs around a version are ignored
    // but a line break is not, and whatever cannot be read on either side answers false, so nobody
    // is locked out by a bad value.
    const Case cases[] = {
        {"1.2", "1.10", true},      {"1.10", "1.9", false},       {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},    {"1.2", "1.2.1", true},       {"2.0", "1.9.9", false},
        {" 1.2\t", "1.3", true},    {"1.2", std::nullopt, false}, {"1.2", "", false},
        {"1.2-beta", "2", false},   {"1..2", "9", false},         {"1.2\n", "1.3", false},
        {std::nullopt, "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppConfig::olderThan(c.version, c.minimum), c.older)
            << c.version.value_or("∅") << " < " << c.minimum.value_or("∅");
    EXPECT_EQ(AppConfig::keys().size(), 6);
    EXPECT_EQ(AppConfig::keys().first().first, QStringLiteral("aviso_texto"));
}

TEST(AccountRecords, FactorListsAndEnrolmentsOfTheWrongShapeReadAsNothing) {
    // A null, an object and a list of something other than objects give an empty list, not an
    // error.
    EXPECT_TRUE(CloudFactor::list("null").isEmpty());
    EXPECT_TRUE(CloudFactor::list("{}").isEmpty());
    EXPECT_TRUE(CloudFactor::list("[1]").isEmpty());
    const auto list = CloudFactor::list(
        R"([{"id":"f1","status":"verified","tipo":"totp"},{"id":"f2","nome":"Velmora","status":"Verified"}])");
    ASSERT_EQ(list.size(), 2);
    // A missing name reads as empty and the factor is still listed. The status is compared
    // exactly, so "Verified" with a capital does not count.
    EXPECT_EQ(list[0].name, QString());
    EXPECT_TRUE(list[0].verified());
    EXPECT_FALSE(list[1].verified());

    // An enrolment needs both its id and its totp part. Inside that part a missing secret is
    // tolerated and reads as empty, as the last case shows.
    EXPECT_FALSE(TotpEnrollment::fromJson(R"({"id":"f"})").has_value());
    EXPECT_FALSE(TotpEnrollment::fromJson(R"({"totp":{"secret":"S"}})").has_value());
    const auto e = TotpEnrollment::fromJson(R"({"id":"f","totp":{"uri":"otpauth://x"}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->secret, QString());
    EXPECT_EQ(e->uri, QStringLiteral("otpauth://x"));
}

TEST(CloudProfile, RequiredKeysAndKindsDecideWhetherTheWholeAnswerReads) {
    const QByteArray good =
        R"({"papel":"admin","plano":"Pro","registros":3,"arquivos":1,"bytes":10,)"
        R"("limite_bytes":0,"config":{"versao_minima":"1.2"},"segunda_etapa":true})";
    const auto p = CloudProfile::fromJson(good);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isAdmin());
    EXPECT_EQ(p->planLabel(), QStringLiteral("Grátis"));  // only "pro" is Pro
    // A limit of zero gives no fraction at all, which also avoids dividing by it.
    EXPECT_FALSE(p->usedFraction().has_value());
    EXPECT_EQ(p->config->value("versao_minima"), QStringLiteral("1.2"));
    // One missing required key, here the role, refuses the whole answer instead of filling in a
    // default.
    EXPECT_FALSE(CloudProfile::fromJson(R"({"plano":"pro","registros":1,"arquivos":1,"bytes":1})"));
    // A count sent as text is refused too: "1" is not converted to 1.
    EXPECT_FALSE(CloudProfile::fromJson(
        R"({"papel":"u","plano":"pro","registros":"1","arquivos":1,"bytes":1})"));
    // The configuration may only hold texts, and one number in it makes the whole profile
    // unreadable.
    EXPECT_FALSE(CloudProfile::fromJson(
        R"({"papel":"u","plano":"pro","registros":1,"arquivos":1,"bytes":1,"config":{"a":1}})"));
    const auto full = CloudProfile::fromJson(
        R"({"papel":"u","plano":"pro","registros":1,"arquivos":1,"bytes":150,"limite_bytes":100})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->planLabel(), QStringLiteral("Pro"));
    // 150 bytes of 100 give 1.5: the fraction is not capped, so whatever draws it must cope with
    // values above 1.
    EXPECT_DOUBLE_EQ(*full->usedFraction(), 1.5);
    // Writing and reading back must give an equal profile, including the optional keys that were
    // absent.
    EXPECT_EQ(CloudProfile::fromJson(full->toJson()), full);
}

TEST(AdminRecords, RowsReadWithTheirDefaultsAndTheConsoleFilter) {
    // Only the user's id is given, so the role, plan and confirmation below are the defaults.
    const AdminUser bare(QJsonDocument::fromJson(R"({"usuario":"a1"})").object());
    EXPECT_EQ(bare.role, QStringLiteral("usuario"));
    EXPECT_EQ(bare.plan, QStringLiteral("gratis"));
    EXPECT_EQ(bare.planLabel(), QStringLiteral("Grátis"));
    EXPECT_FALSE(bare.isAdmin());

    AdminUser row(
        QJsonDocument::fromJson(R"({"usuario":"a2","email":"ana@kart.example","nome":"Equipe Ana",)"
                                R"("plano":"pro","bytes":7.9,"sessoes":-2.5})")
            .object());
    // Fractions are cut towards zero: 7.9 becomes 7, and -2.5 becomes -2 rather than -3.
    EXPECT_EQ(row.bytes, 7);
    EXPECT_EQ(row.sessions, -2);
    // A blank search and an empty plan each filter nothing.
    EXPECT_TRUE(row.matches("  ", ""));
    EXPECT_TRUE(row.matches("", "pro"));
    EXPECT_FALSE(bare.matches("", "pro"));
    EXPECT_TRUE(row.matches("EQUIPE", ""));
    EXPECT_FALSE(row.matches("Pro", "Pro"));  // plan compared exactly
    EXPECT_TRUE(bare.confirmed);              // a server that does not say counts as confirmed

    // The search folds accents and case, both ways, in the e-mail and in the name.
    const AdminUser accented(
        QJsonDocument::fromJson(R"({"usuario":"a3","email":"joão.conceição@kart.example",)"
                                R"("nome":"Maria Conceição Araújo","confirmado":false})")
            .object());
    EXPECT_FALSE(accented.confirmed);
    // Folding applies to the query as well as to the row, so a half-accented query still matches.
    // The match is on a piece of the text and is not approximate: one letter too many, as in
    // "conceicaoo", finds nothing.
    const struct {
        const char* query;
        bool found;
    } searches[] = {
        {"conceicao", true},       {"CONCEIÇÃO", true},
        {"araujo", true},          {"Joao.", true},
        {"maria conceicao", true}, {"conceicão araújo", true},
        {"conceicaoo", false},     {"joão.conceição@kart.example", true},
    };
    for (const auto& c : searches)
        EXPECT_EQ(accented.matches(QString::fromUtf8(c.query), ""), c.found) << c.query;

    // The row without a byte count adds zero, so the total is the 7 of the other account.
    const AdminSummary sum({bare, row});
    EXPECT_EQ(sum, (AdminSummary({bare, row})));
    EXPECT_EQ(sum.accounts, 2);
    EXPECT_EQ(sum.pro, 1);
    EXPECT_EQ(sum.bytes, 7);

    const AuditEntry a(
        QJsonDocument::fromJson(R"({"id":9,"acao":"exportar","detalhe":{"b":1,"a":"x"}})")
            .object());
    // The detail is written compactly with its keys sorted, so "a" comes before "b" although it
    // arrived second.
    EXPECT_EQ(a.detail, QStringLiteral(R"({"a":"x","b":1})"));
    // An action without a text of its own is shown by its raw name, while a known one such as
    // "desativar" gets a sentence.
    EXPECT_EQ(a.label(), QStringLiteral("exportar"));
    // An absent detail reads as an empty object, but one sent as null stays null.
    EXPECT_EQ(AuditEntry(QJsonObject{}).detail, QStringLiteral("{}"));
    EXPECT_EQ(AuditEntry(QJsonDocument::fromJson(R"({"acao":"desativar","detalhe":null})").object())
                  .detail,
              QStringLiteral("null"));
    EXPECT_EQ(AuditEntry(QJsonDocument::fromJson(R"({"acao":"desativar"})").object()).label(),
              QStringLiteral("Desativou a conta"));

    // Keys come out sorted whatever order they are given in, and an empty value is sent as null
    // instead of being left out.
    EXPECT_EQ(AdminApi::body({{"conta", QString("a1")}, {"plano", QString("pro")}, {"ate", {}}}),
              QStringLiteral(R"({"ate":null,"conta":"a1","plano":"pro"})"));
    EXPECT_EQ(AdminApi::body({{"conta", {}}, {"limite", qint64(200)}}),
              QStringLiteral(R"({"conta":null,"limite":200})"));
}

TEST(CloudLogin, PasswordRulesAndTypedCodes) {
    // The flags are, in order, at least eight characters, a letter and a digit. "1234567" has
    // seven characters and no letter, so only the last one holds.
    EXPECT_EQ(CloudLogin::passwordChecks("abcdefg1"),
              (CloudLogin::PasswordFlags{true, true, true}));
    EXPECT_EQ(CloudLogin::passwordChecks("abcdefgh"),
              (CloudLogin::PasswordFlags{true, true, false}));
    EXPECT_EQ(CloudLogin::passwordChecks("1234567"),
              (CloudLogin::PasswordFlags{false, false, true}));
    EXPECT_EQ(CloudLogin::passwordChecks(""), (CloudLogin::PasswordFlags{false, false, false}));
    // Eight user-perceived characters, though more code points.
    EXPECT_TRUE(
        CloudLogin::passwordChecks(QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301a1b2")).length);
    EXPECT_EQ(CloudLogin::code("123 456"), QStringLiteral("123456"));
    // Everything but digits is dropped and the rest is cut at six, so the 78 is lost.
    EXPECT_EQ(CloudLogin::code("12-34-56-78"), QStringLiteral("123456"));
    // Only the plain digits 0 to 9 count. Arabic and full-width digits are dropped like letters,
    // which leaves nothing.
    EXPECT_EQ(CloudLogin::code(QString::fromUtf8("١٢٣４５６abc")), QString());
    EXPECT_EQ(rawValue(CodeKind::signUp), QStringLiteral("signup"));
    EXPECT_EQ(codeKind("recovery"), CodeKind::recovery);
    // Kinds are matched exactly, capitals included, and an unknown text gives no kind.
    EXPECT_FALSE(codeKind("Email").has_value());
}

TEST(CloudSyncState, LabelsAndDetails) {
    EXPECT_EQ(CloudSyncState::offline("x").label(), QStringLiteral("sem conexão"));
    EXPECT_EQ(CloudSyncState::failed("x").detail(), QStringLiteral("x"));
    EXPECT_EQ(CloudSyncState::syncing().label(), QStringLiteral("sincronizando…"));
    EXPECT_EQ(CloudSyncState::idle().label(), QStringLiteral("em dia"));
    EXPECT_EQ(CloudSyncState::signedOut().label(), QStringLiteral("sem login"));
    EXPECT_EQ(CloudSyncState::off().label(), QStringLiteral("desligada"));
    EXPECT_FALSE(CloudSyncState::idle().detail().has_value());
    // The text is part of the comparison, so two failures with different reasons are different
    // states.
    EXPECT_NE(CloudSyncState::failed("a"), CloudSyncState::failed("b"));
}

TEST(CloudEntry, NoBlankOrUnreadableSessionAsksForASignInWithoutTouchingTheDisk) {
    QTemporaryDir dir;
    const QString root = dir.filePath("Zavora");
    EXPECT_EQ(CloudEntry::decide(root, std::nullopt), CloudEntry::signIn());
    EXPECT_EQ(CloudEntry::decide(root, QString("   ")), CloudEntry::signIn());
    EXPECT_EQ(CloudEntry::decide(root, QString("{lixo")), CloudEntry::signIn());
    // Has to be checked before the next call, because a decision with a readable session creates
    // the folder.
    EXPECT_FALSE(QFileInfo::exists(root));

    const CloudEntry first = CloudEntry::decide(root, cloudtest::sessionText("conta-1"));
    EXPECT_EQ(first, CloudEntry::app(root, true, "conta-1", std::nullopt));
    EXPECT_TRUE(QFileInfo::exists(root + "/banco/conta.json"));
    // The account noted by the first decision is recognised, so the same folder is no longer new.
    EXPECT_FALSE(CloudEntry::decide(root, cloudtest::sessionText("conta-1")).isNew);
    // The root now belongs to conta-1, so a different account gets a folder of its own instead of
    // opening that one's data.
    const CloudEntry other = CloudEntry::decide(root, cloudtest::sessionText("outra-conta"));
    EXPECT_EQ(other.kind, CloudEntry::Kind::app);
    EXPECT_NE(other.root, root);
    EXPECT_TRUE(other.isNew);
}

TEST(CloudEntry, AFolderThatCannotBePreparedFailsWithTheCoresText) {
    QTemporaryDir dir;
    // A file with the folder's name makes creating the folder fail whatever rights the user has,
    // unlike a read-only directory, which an administrator could still write to.
    QFile blocker(dir.filePath("Zavora"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the library folder goes
    blocker.close();
    try {
        CloudEntry::decide(dir.filePath("Zavora"), cloudtest::sessionText("conta-1"));
        // Reached only when no error is thrown. Without it the test would pass silently in that
        // case.
        ADD_FAILURE() << "should fail";
    } catch (const CloudError& e) {
        EXPECT_EQ(e.kind(), CloudError::Kind::server);
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("não consegui preparar a pasta de dados")))
            << e.message();
    }
}
