// The sign-in card's step table and rules, the welcome ring, and the brand panel's lap.
#include <gtest/gtest.h>

#include <cmath>

#include "ZavoraUI/entry/EntryScreen.h"
#include "ZavoraUI/entry/EntrySteps.h"
#include "ZavoraUI/entry/WelcomeScreen.h"

using namespace zavora;
using S = EntryStep;

TEST(EntrySteps, AddressesNeedAnAtAndADotAndNoInnerSpace) {
    struct Case {
        const char* email;
        bool ok;
    };
    // Spaces and tabs around the address are forgiven, but one inside it is refused. The dot must
    // come with an at sign: "piloto@kart" lacks the first and "pilotokart.com" the second.
    const Case cases[] = {
        {"piloto@kart.com", true},
        {"  piloto@kart.com\t", true},
        {"piloto@kart", false},
        {"piloto kart@a.com", false},
        {"pilotokart.com", false},
        {"", false},
        {"\npiloto@kart.com", true},  // a line break stays, and is no space: the server decides
        {"a@b.c", true},
    };
    for (const Case& c : cases) EXPECT_EQ(EntrySteps::emailOK(c.email), c.ok) << c.email;
    // No-break spaces at the ends, as a pasted address may carry, are forgiven like ordinary ones.
    EXPECT_TRUE(EntrySteps::emailOK(QString::fromUtf8("\u00A0piloto@kart.com\u00A0")));
}

TEST(EntrySteps, TheMainButtonMayActOnlyWithCompleteInput) {
    struct Case {
        S step;
        EntrySteps::Input in;
        bool go;
    };
    const QString mail = QStringLiteral("piloto@kart.com");
    // Input is filled by position: e-mail, password, code, terms ticked, busy. Signing in takes
    // any password that is not empty, even "x", since the account already exists. Choosing one, in
    // create or recoverPassword, needs eight characters with a letter and a digit: "kar2024" has
    // seven, "kartkart" no digit and "12345678" no letter. recoverPassword goes with an empty
    // address, and busy refuses even complete input.
    const Case cases[] = {
        {S::signIn, {mail, "x", "", false, false}, true},
        {S::signIn, {mail, "", "", false, false}, false},
        {S::signIn, {"piloto", "senha", "", false, false}, false},
        {S::signIn, {mail, "senha", "", false, true}, false},  // busy
        {S::codeEmail, {mail, "", "", false, false}, true},
        {S::recoverEmail, {"piloto@kart", "", "", false, false}, false},
        {S::create, {mail, "kart2024", "", false, false}, false},  // terms not ticked
        {S::create, {mail, "kart2024", "", true, false}, true},    // name not needed
        {S::create, {mail, "kartkart", "", true, false}, false},   // no digit
        {S::create, {mail, "kar2024", "", true, false}, false},    // seven characters
        {S::recoverPassword, {"", "abc12345", "", false, false}, true},
        {S::recoverPassword, {"", "12345678", "", false, false}, false},
        {S::codeDigits, {mail, "", "12345", false, false}, false},
        {S::codeDigits, {mail, "", "123456", false, false}, true},
        {S::confirmSignUp, {mail, "", "123456", false, true}, false},
        {S::recoverCode, {mail, "", "123456", false, false}, true},
    };
    // The message names the step and the password but not the code, so the two codeDigits rows
    // differ only in the expected value printed with them.
    for (const Case& c : cases)
        EXPECT_EQ(EntrySteps::canGo(c.step, c.in), c.go)
            << EntrySteps::slug(c.step).toStdString() << " " << c.in.password.toStdString();
}

TEST(EntrySteps, TheStepThatAsksForTheAddressDoesNotSayTheCodeWasSent) {
    // Before "Enviar código" nothing has been sent: no "Mandamos…".
    const QString codeEmail = EntrySteps::subtitle(EntryStep::codeEmail, QString());
    EXPECT_FALSE(codeEmail.startsWith(QStringLiteral("Mandamos")));
    EXPECT_EQ(codeEmail, QStringLiteral("Vamos mandar um código de 6 dígitos para o seu e-mail."));
}

TEST(EntrySteps, TitlesButtonsCountersAndTheCodeStepText) {
    EXPECT_EQ(EntrySteps::title(S::codeDigits), QStringLiteral("Entrar com código"));
    EXPECT_EQ(EntrySteps::buttonTitle(S::recoverPassword), QStringLiteral("Salvar senha e entrar"));
    // The address is shown exactly as given, with its capitals and outer spaces, hence the double
    // space before it and the space before the full stop. The subtitle does no trimming of its
    // own.
    EXPECT_EQ(EntrySteps::subtitle(S::recoverCode, " Ana@Kart.com "),
              QStringLiteral("Digite o código de 6 dígitos que chegou em  Ana@Kart.com ."));
    EXPECT_EQ(EntrySteps::recoveryNumber(S::recoverEmail), 1);
    EXPECT_EQ(EntrySteps::recoveryNumber(S::recoverCode), 2);
    EXPECT_EQ(EntrySteps::recoveryNumber(S::recoverPassword), 3);
    // Steps outside password recovery have no number at all rather than a zero, so a caller can
    // tell that there is no counter to show.
    for (const S s : {S::signIn, S::codeEmail, S::codeDigits, S::create, S::confirmSignUp})
        EXPECT_EQ(EntrySteps::recoveryNumber(s), std::nullopt);
    EXPECT_EQ(EntrySteps::resendCountdown(42), QStringLiteral("Reenviar código em 42 s"));
}

// Before the login the card cannot know whether sign-up is open or by invitation: its words hold
// in both (an address that was not invited is refused with the server's own text).
TEST(EntrySteps, TheSignUpWordsHoldWhetherSignUpIsOpenOrByInvitation) {
    const QString subtitle = EntrySteps::subtitle(S::create, QString());
    EXPECT_FALSE(subtitle.startsWith(QStringLiteral("O cadastro é por convite")));
    EXPECT_EQ(subtitle, QStringLiteral("Crie a conta com o seu e-mail. Se o cadastro estiver só "
                                       "por convite, use o e-mail que recebeu o convite."));
    const auto signIn = EntrySteps::links(S::signIn);
    // The size is asserted before indexing: a shorter list ends the test here instead of reading
    // past its end.
    ASSERT_EQ(signIn.size(), 3);
    EXPECT_EQ(signIn[2].title, QStringLiteral("Criar conta"));
    EXPECT_EQ(EntrySteps::title(S::create), QStringLiteral("Criar conta"));
}

TEST(EntrySteps, LinksLeadBackToSignInAndTheCodeStepOffersAnotherAddress) {
    const auto signIn = EntrySteps::links(S::signIn);
    ASSERT_EQ(signIn.size(), 3);
    EXPECT_EQ(signIn[0].to, S::codeEmail);
    EXPECT_EQ(signIn[1].to, S::recoverEmail);
    EXPECT_EQ(signIn[2].to, S::create);
    const auto digits = EntrySteps::links(S::codeDigits);
    ASSERT_EQ(digits.size(), 2);
    EXPECT_EQ(digits[0].title, QStringLiteral("Usar outro e-mail"));
    // Changing the address must also drop the digits typed so far, because they belong to a code
    // for the former address.
    EXPECT_TRUE(digits[0].clearsCode);
    // These are the steps with a single way out. Together with signIn and codeDigits above they
    // cover the steps this file uses, so a new step needs its links checked here too.
    for (const S s : {S::codeEmail, S::create, S::confirmSignUp, S::recoverEmail, S::recoverCode,
                      S::recoverPassword}) {
        const auto links = EntrySteps::links(s);
        ASSERT_EQ(links.size(), 1);
        EXPECT_EQ(links[0].title, QStringLiteral("Voltar para entrar com senha"));
        EXPECT_EQ(links[0].to, S::signIn);
    }
}

TEST(WelcomeProgress, TheRingCountsFilesAndIsEmptyWithTheFailureWhenTheFirstSyncFailed) {
    using St = CloudSyncState;
    struct Case {
        std::optional<qint64> files;
        qint64 missing;
        St state;
        double ring;
        const char* line;
        bool failure;
    };
    // With a known total the ring is the share already here: 40 files with 30 missing gives 10 /
    // 40 = 0.25, and 50 missing is held at 0 instead of going negative. A failure keeps that
    // share. Without a total the state alone decides: 0.05 while syncing, 1.0 when idle, 0 when
    // failed or offline. A negative total such as -3 counts as unknown.
    const Case cases[] = {
        {std::nullopt, 0, St::syncing(), 0.05, "Buscando suas sessões na nuvem…", false},
        {std::nullopt, 0, St::idle(), 1.0, "Buscando suas sessões na nuvem…", false},
        {std::nullopt, 0, St::failed("erro 500"), 0.0, "Buscando suas sessões na nuvem…", true},
        {std::nullopt, 0, St::offline("sem rede"), 0.0, "Buscando suas sessões na nuvem…", true},
        {40, 30, St::syncing(), 0.25, "Trazendo suas sessões: 10 de 40", false},
        {40, 50, St::syncing(), 0.0, "Trazendo suas sessões: 0 de 40", false},
        {40, 0, St::idle(), 1.0, "Trazendo suas sessões: 40 de 40", false},
        {-3, 0, St::idle(), 1.0, "Buscando suas sessões na nuvem…", false},
        {40, 30, St::offline("sem rede"), 0.25, "Trazendo suas sessões: 10 de 40", true},
    };
    for (const Case& c : cases) {
        // The fourth argument is left at its default, which acts as "no sync has ended yet": the
        // idle row without a total still says it is searching.
        const WelcomeProgress p = WelcomeProgress::of(c.files, c.missing, c.state);
        EXPECT_DOUBLE_EQ(p.ring, c.ring) << c.line;
        EXPECT_EQ(p.line, QString::fromUtf8(c.line));
        EXPECT_EQ(p.failure.has_value(), c.failure) << c.line;
    }
    // A failure is said as a sentence; the driver's own text stays at hand as the detail.
    EXPECT_EQ(WelcomeProgress::of(std::nullopt, 0, St::failed("erro 500")).failure,
              QStringLiteral("Erro 500."));
    // The detail keeps the text unchanged, while the failure above gains a capital and a full
    // stop: "erro 500" becomes "Erro 500."
    EXPECT_EQ(WelcomeProgress::of(std::nullopt, 0, St::failed("erro 500")).detail,
              QStringLiteral("erro 500"));
}

TEST(WelcomeProgress, AnEmptyAccountFinishesWhenASyncHasEndedAndFailuresAreSaidInWords) {
    using St = CloudSyncState;
    struct Case {
        std::optional<qint64> files;
        St state;
        bool synced;
        const char* line;
        bool finished;
    };
    // A total of zero and an unknown total read the same. The account is called empty only when
    // the state is idle and a sync has ended; a failure goes on saying it searches, even after an
    // earlier sync.
    const Case cases[] = {
        // Nothing in the cloud, and a sync has ended: nothing is being searched any more.
        {0, St::idle(), true, "Sua conta ainda não tem sessões na nuvem.", true},
        {std::nullopt, St::idle(), true, "Sua conta ainda não tem sessões na nuvem.", true},
        // Before the first sync ends, or while one runs, it still searches.
        {0, St::idle(), false, "Buscando suas sessões na nuvem…", false},
        {0, St::syncing(), true, "Buscando suas sessões na nuvem…", false},
        {std::nullopt, St::failed("x"), true, "Buscando suas sessões na nuvem…", false},
        // Everything down: full ring, the hint about the rest goes.
        {40, St::idle(), true, "Trazendo suas sessões: 40 de 40", true},
    };
    for (const Case& c : cases) {
        // Missing is fixed at 0, so the row with 40 files has all of them.
        const WelcomeProgress p = WelcomeProgress::of(c.files, 0, c.state, c.synced);
        EXPECT_EQ(p.line, QString::fromUtf8(c.line)) << c.line;
        EXPECT_EQ(p.finished, c.finished) << c.line;
        // The check goes one way: a finished welcome must have a full ring, but a full ring is not
        // taken as proof that it has finished.
        if (c.finished) EXPECT_DOUBLE_EQ(p.ring, 1.0) << c.line;
    }
    // No raw status code where a reason belongs.
    const WelcomeProgress server = WelcomeProgress::of(
        std::nullopt, 0, St::failed("a nuvem respondeu 500: Internal Server Error"), false);
    // This must be an assertion that stops the test, since the next lines dereference the
    // optional.
    ASSERT_TRUE(server.failure.has_value());
    EXPECT_FALSE(server.failure->contains(QStringLiteral("500")));
    EXPECT_EQ(*server.failure,
              QStringLiteral("A nuvem não conseguiu responder agora. O Velmora tenta de novo "
                             "sozinho."));
    // The status code left out of the sentence is still available here, word for word.
    EXPECT_EQ(server.detail, QStringLiteral("a nuvem respondeu 500: Internal Server Error"));
    const WelcomeProgress away =
        WelcomeProgress::of(std::nullopt, 0, St::offline("HTTP 503"), false);
    // Being offline has its own sentence, whatever text came with the state: "HTTP 503" does not
    // appear in it.
    EXPECT_EQ(*away.failure,
              QStringLiteral("Sem conexão com a nuvem agora. O Velmora tenta de novo sozinho."));
}

TEST(EntryLapTrace, TheLitSegmentWrapsOverTheStartAndGoesRoundEverySixSeconds) {
    // The lit stretch is 0.12 of the lap. From 0.95 it would end at 1.07, so it is split into 0.95
    // to 1.0 and 0 to 0.07.
    const auto [a, b] = EntryLapTrace::lit(0.95);
    EXPECT_DOUBLE_EQ(a.first, 0.95);
    EXPECT_DOUBLE_EQ(a.second, 1.0);
    EXPECT_DOUBLE_EQ(b.first, 0.0);
    // The wrapped end comes from a subtraction that floating point does not make exact, hence the
    // tolerance.
    EXPECT_NEAR(b.second, 0.07, 1e-12);
    const auto [c, d] = EntryLapTrace::lit(0.5);
    EXPECT_NEAR(c.second, 0.62, 1e-12);
    // A stretch that does not cross the start leaves the second range empty, ending at 0, so both
    // ranges can be drawn without asking which case it is.
    EXPECT_EQ(d.second, 0.0);
    EXPECT_DOUBLE_EQ(EntryLapTrace::phase(0), 0.0);
    EXPECT_DOUBLE_EQ(EntryLapTrace::phase(9), 0.5);
    // Times before zero wrap forward: -3 / 6 is -0.5, which becomes 0.5, so the phase does not
    // turn negative.
    EXPECT_DOUBLE_EQ(EntryLapTrace::phase(-3), 0.5);
    // In this rectangle the lap starts a quarter of the way across and 85 % of the way down, as y
    // grows downwards. A point slightly further along shows the direction of travel.
    const QPainterPath lap = EntryLapTrace::track(QRectF(0, 0, 100, 200));
    EXPECT_EQ(lap.pointAtPercent(0), QPointF(25, 170));  // the bottom straight, going right
    EXPECT_GT(lap.pointAtPercent(0.05).x(), 25);
}
