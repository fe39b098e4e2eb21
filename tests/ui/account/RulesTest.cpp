// The account section's and the sync widgets' decisions, as tables: the usage line and its bar,
// the pills and the name, the e-mail that confirms a deletion, the sign-out question, the rows
// shown without a login, the ring's lit arc and marks, and the summary's title, lines and button.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cmath>

#include "ZavoraUI/account/AccountRules.h"
#include "ZavoraUI/account/SyncRules.h"
#include "cloud/CloudError.h"

using namespace zavora;
namespace AR = AccountRules;

namespace {

// Sizes count in binary units: 2 * GiB has to read "2 GB" and 300 * MiB "300 MB" in the usage
// texts, which decimal units would not give.
constexpr qint64 MiB = 1048576;
constexpr qint64 GiB = 1073741824;

// Records, files and bytes are three numbers of one type in a row, so a swapped pair compiles
// without a word. A `limit` of `std::nullopt`, or `{}` as the later tests write it, means that no
// limit is set, which is not the same input as 0. The name is not set here, and the name test
// relies on that.
CloudProfile profile(qint64 records, qint64 files, qint64 bytes, std::optional<qint64> limit,
                     const QString& plan = "gratis", const QString& role = "usuario") {
    CloudProfile p;
    p.role = role;
    p.plan = plan;
    p.records = records;
    p.files = files;
    p.bytes = bytes;
    p.limitBytes = limit;
    return p;
}

}  // namespace

TEST(AccountRules, UsageTexts) {
    struct Case {
        std::optional<CloudProfile> profile;
        QString text;
    } cases[] = {
        {std::nullopt, "Lendo…"},
        {profile(1200, 35, 2 * GiB, std::nullopt), "1200 registros e 35 arquivos na nuvem (2 GB)."},
        {profile(0, 0, 0, 0), "0 registros e 0 arquivos na nuvem (0 MB)."},
        {profile(3, 1, 512, -5), "3 registros e 1 arquivos na nuvem (< 1 MB)."},
        {profile(10, 2, 300 * MiB, GiB), "10 registros e 2 arquivos: 300 MB de 1 GB do plano Grátis."},
        {profile(10, 2, GiB + GiB / 2, 50 * GiB, "pro"),
         "10 registros e 2 arquivos: 1,5 GB de 50 GB do plano Pro."},
        // Only "pro" exactly is the Pro plan.
        {profile(1, 1, MiB, GiB, "Pro"), "1 registros e 1 arquivos: 1 MB de 1 GB do plano Grátis."},
    };
    // The rows share this one assertion, so the expected text is streamed to tell which of them
    // failed.
    for (const Case& c : cases) EXPECT_EQ(AR::usage(c.profile), c.text) << c.text.toStdString();
}

TEST(AccountRules, TheBarFollowsTheShareOfThePlan) {
    // No share exists without a profile, without a limit or with a limit of 0. The last has to be
    // caught before the division, and the empty result differs from 0.0, which is a real share
    // with a bar of its own.
    EXPECT_EQ(AR::usageFraction(std::nullopt), std::nullopt);
    EXPECT_EQ(AR::usageFraction(profile(0, 0, 10, std::nullopt)), std::nullopt);
    EXPECT_EQ(AR::usageFraction(profile(0, 0, 10, 0)), std::nullopt);
    // The dereference needs a value, which a positive limit provides: 25 of 100 bytes is 0.25.
    EXPECT_DOUBLE_EQ(*AR::usageFraction(profile(0, 0, 25, 100)), 0.25);

    // The full track is 140 wide, so 0.5 fills 70. The fill is kept between 2.8, which is 2% of
    // the track, and 140: a share of 0 still shows a stub and 1.5 stops at the end. The tooltip is
    // not capped and says 150%. Red starts at 0.9 inclusive and goes by the raw share, not the
    // rounded percentage: 0.895 reads "90%" in the tooltip but is not red yet.
    struct Case {
        double fraction;
        double fill;
        bool red;
        QString tooltip;
    } cases[] = {
        {0.0, 2.8, false, "0% do espaço do plano"},
        {0.02, 2.8, false, "2% do espaço do plano"},
        {0.021, 2.94, false, "2% do espaço do plano"},
        {0.5, 70, false, "50% do espaço do plano"},
        {0.125, 17.5, false, "13% do espaço do plano"},  // halves away from zero
        {0.895, 125.3, false, "90% do espaço do plano"},
        {0.9, 126, true, "90% do espaço do plano"},
        {1.5, 140, true, "150% do espaço do plano"},
    };
    for (const Case& c : cases) {
        // Products such as 0.021 * 140 are not exact in binary, hence a tolerance instead of
        // equality.
        EXPECT_NEAR(AR::Bar::fill(c.fraction), c.fill, 1e-9) << c.fraction;
        EXPECT_EQ(AR::Bar::red(c.fraction), c.red) << c.fraction;
        EXPECT_EQ(AR::Bar::tooltip(c.fraction), c.tooltip) << c.fraction;
    }
    // Every ordered comparison with NaN is false, so the result depends on how the limits are
    // applied. It has to end at the minimum width, and a reordered clamp could let NaN through.
    EXPECT_NEAR(AR::Bar::fill(std::nan("")), 2.8, 1e-9);
}

TEST(AccountRules, PillsAndName) {
    // While the profile is unread the pill shows an ellipsis instead of naming a plan, so a Pro
    // account is not shown as "Grátis" meanwhile.
    EXPECT_EQ(AR::planPill(std::nullopt), QStringLiteral("…"));
    EXPECT_EQ(AR::planPill(profile(0, 0, 0, {}, "pro")), QStringLiteral("Pro"));
    EXPECT_EQ(AR::planPill(profile(0, 0, 0, {}, "gratis")), QStringLiteral("Grátis"));
    // Plan and role are compared with their case: "PRO" falls back to "Grátis" here, and "Admin"
    // gives no administrator pill below.
    EXPECT_EQ(AR::planPill(profile(0, 0, 0, {}, "PRO")), QStringLiteral("Grátis"));
    EXPECT_TRUE(AR::adminPill(profile(0, 0, 0, {}, "pro", "admin")));
    EXPECT_FALSE(AR::adminPill(profile(0, 0, 0, {}, "pro", "Admin")));
    EXPECT_FALSE(AR::adminPill(std::nullopt));
    CloudProfile named = profile(0, 0, 0, {});
    // A profile without a name reads the same as no profile at all: a dash, not an empty label.
    EXPECT_EQ(AR::name(named), QStringLiteral("—"));
    named.name = QStringLiteral("<b>Ana</b>");
    // The name comes back as typed, neither stripped nor escaped, so a label that shows it has to
    // use plain text format or the tags would become formatting.
    EXPECT_EQ(AR::name(named), QStringLiteral("<b>Ana</b>"));
    EXPECT_EQ(AR::name(std::nullopt), QStringLiteral("—"));
}

// Only spaces and tabs are trimmed at the ends. `QString::trimmed()` would also take the line
// break away and turn the "\n" row into a match. An account without an e-mail must not be read as
// one with an empty e-mail, or an empty field would confirm the deletion.
TEST(AccountRules, TheTypedEmailMatchesIgnoringCaseAndBlanksAroundIt) {
    const std::optional<QString> email = QStringLiteral("Ana@Kart.example");
    struct Case {
        QString typed;
        std::optional<QString> email;
        bool matches;
    } cases[] = {
        {"ana@kart.example", email, true},
        {"  ANA@KART.EXAMPLE\t", email, true},
        {"\tana@kart.example ", email, true},
        {"ana@kart.exampl", email, false},
        {"ana @kart.example", email, false},   // inner blanks stay
        {"ana@kart.example\n", email, false},  // line breaks are not trimmed
        {"", email, false},
        {"   ", email, false},
        {"", std::nullopt, false},  // an empty text never matches, even without an e-mail
        {" \t ", std::nullopt, false},
        {"ana@kart.example", std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AR::emailMatches(c.typed, c.email), c.matches) << c.typed.toStdString();
}

// Noun and verb both follow the count: "mudança ... subiu" for 1, "mudanças ... subiram" for 3 and
// 12.
TEST(AccountRules, TheSignOutQuestionCountsTheChangesLeft) {
    EXPECT_EQ(AR::leaveQuestion(1),
              QStringLiteral("Há 1 mudança que ainda não subiu. Sair mesmo assim?"));
    EXPECT_EQ(AR::leaveQuestion(3),
              QStringLiteral("Há 3 mudanças que ainda não subiram. Sair mesmo assim?"));
    EXPECT_EQ(AR::leaveQuestion(12),
              QStringLiteral("Há 12 mudanças que ainda não subiram. Sair mesmo assim?"));
}

TEST(AccountRules, RowsWithoutALogin) {
    // The first three calls each turn a single argument false, which ties each position to its own
    // set of rows. As all three are plain booleans, this also catches two of them being swapped.
    // Which one wins when several are false is not fixed here.
    EXPECT_EQ(AR::rowsFor(false, true, true), AR::Rows::demo);
    EXPECT_EQ(AR::rowsFor(true, false, true), AR::Rows::noCloud);
    EXPECT_EQ(AR::rowsFor(true, true, false), AR::Rows::signedOut);
    EXPECT_EQ(AR::rowsFor(true, true, true), AR::Rows::signedIn);
}

TEST(AccountRules, FailuresReadAsTheirCloudTextAsASentence) {
    // The server's and the driver's texts are fragments ("senha fraca"); alone on their line they
    // start with a capital and end with a full stop, and a finished sentence keeps its end.
    const QList<QPair<QString, QString>> cases = {
        {"senha fraca", "Senha fraca."},
        {"sem conexão com a nuvem (conexão recusada)", "Sem conexão com a nuvem (conexão recusada)."},
        {"Já existe uma conta com esse e-mail.", "Já existe uma conta com esse e-mail."},
        {"área da nuvem cheia", "Área da nuvem cheia."},
        {"esse código expirou?", "Esse código expirou?"},
    };
    // The capital has to be made by Unicode rules, since "área" becomes "Área". A closing
    // parenthesis does not end a sentence and still gets its full stop, while "?" and "." are kept
    // without a second mark.
    for (const auto& [server, shown] : cases)
        EXPECT_EQ(AR::failureText(CloudError::refused(server)), shown) << server.toStdString();
    // An exception that is not a `CloudError` still has to give some text. Only its presence is
    // checked, so the wording may change freely.
    EXPECT_FALSE(AR::failureText(std::runtime_error("falhou")).isEmpty());
}

TEST(AccountRules, NoTextNamesAnotherPlatform) {
    // The list is kept by hand: a text added to `AR::Text` is checked only once it is added here
    // too.
    const QString texts[] = {AR::Text::demo,         AR::Text::noCloud,        AR::Text::onlyHere,
                             AR::Text::signedOut,    AR::Text::accountDetail,  AR::Text::nameDetail,
                             AR::Text::passwordDetail, AR::Text::leaveDetail,  AR::Text::leaveMessage,
                             AR::Text::deleteDetail, AR::Text::deleteExplanation};
    for (const QString& t : texts) {
        // `contains` respects case, so "Mac" does not trip over the same letters in lower case
        // inside a Portuguese word.
        EXPECT_FALSE(t.contains(QStringLiteral("Mac"))) << t.toStdString();
        EXPECT_FALSE(t.contains(QStringLiteral("Windows"))) << t.toStdString();
        EXPECT_FALSE(t.contains(QStringLiteral("navegador"))) << t.toStdString();
    }
}

// ---- sync widgets

TEST(SyncRules, TheRingLightsOneArcOnlyWhileSyncing) {
    using B = CloudSyncBadge;
    // The second argument is a running step that wraps after three: 3 gives phase 0 again. Every
    // badge other than syncing gives -1, which stands for no lit arc, since 0 is already the first
    // one.
    EXPECT_EQ(SyncRules::phase(B::syncing, 0), 0);
    EXPECT_EQ(SyncRules::phase(B::syncing, 1), 1);
    EXPECT_EQ(SyncRules::phase(B::syncing, 2), 2);
    EXPECT_EQ(SyncRules::phase(B::syncing, 3), 0);
    for (const B b : {B::hidden, B::upToDate, B::pending, B::offline, B::error})
        EXPECT_EQ(SyncRules::phase(b, 1), -1);
    // Each of the three arcs owns 120 degrees and leaves 9 free at both ends. Phase 2 starts at 2
    // * 120 + 9 = 249 and ends at 360 - 9 = 351, so neighbouring arcs stand 18 degrees apart.
    EXPECT_EQ(SyncRules::arcStart(0), 9);
    EXPECT_EQ(SyncRules::arcEnd(0), 111);
    EXPECT_EQ(SyncRules::arcStart(2), 249);
    EXPECT_EQ(SyncRules::arcEnd(2), 351);

    // The three states that need a look each have a mark of their own. Syncing has none because
    // the moving arc already tells it.
    EXPECT_EQ(SyncRules::mark(B::offline), SyncRules::Mark::slash);
    EXPECT_EQ(SyncRules::mark(B::pending), SyncRules::Mark::orangeDot);
    EXPECT_EQ(SyncRules::mark(B::error), SyncRules::Mark::redDot);
    for (const B b : {B::hidden, B::upToDate, B::syncing})
        EXPECT_EQ(SyncRules::mark(b), SyncRules::Mark::none);
}

TEST(SyncRules, SummaryTitlesAndButtons) {
    using B = CloudSyncBadge;
    // Pending shares the title "Em dia" with upToDate, as the waiting changes are told by the
    // summary's lines. Only an error changes the button's words, and a hidden badge has no title
    // but still a button text.
    struct Case {
        B badge;
        QString title;
        QString button;
    } cases[] = {
        {B::hidden, "", "Sincronizar agora"},
        {B::upToDate, "Em dia", "Sincronizar agora"},
        {B::syncing, "Sincronizando…", "Sincronizar agora"},
        {B::pending, "Em dia", "Sincronizar agora"},
        {B::offline, "Sem conexão", "Sincronizar agora"},
        {B::error, "Erro na sincronização", "Tentar de novo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncRules::title(c.badge), c.title);
        EXPECT_EQ(SyncRules::buttonTitle(c.badge), c.button);
    }
    // The button is off while a sync runs, so a second one cannot be asked for there, and stays on
    // after a failure so that the user can try again.
    EXPECT_FALSE(SyncRules::buttonEnabled(CloudSyncState::syncing()));
    EXPECT_TRUE(SyncRules::buttonEnabled(CloudSyncState::idle()));
    EXPECT_TRUE(SyncRules::buttonEnabled(CloudSyncState::failed("x")));
    EXPECT_EQ(SyncRules::accessibleName(QStringLiteral("Em dia · 14:05")),
              QStringLiteral("Sincronização: Em dia · 14:05"));
}

TEST(SyncRules, TheStatesMessageOnlyWhenOfflineOrFailed) {
    // The state's text goes through the same shaping as the account failures: "sem rede" gains a
    // capital and a full stop, and a finished sentence stays as it is.
    EXPECT_EQ(SyncRules::message(CloudSyncState::offline("sem rede")), QStringLiteral("Sem rede."));
    EXPECT_EQ(SyncRules::message(CloudSyncState::failed("recusado")), QStringLiteral("Recusado."));
    EXPECT_EQ(SyncRules::message(CloudSyncState::failed("O servidor caiu.")),
              QStringLiteral("O servidor caiu."));
    // These states give no message at all, not an empty one.
    for (const CloudSyncState& s : {CloudSyncState::off(), CloudSyncState::signedOut(),
                                    CloudSyncState::syncing(), CloudSyncState::idle()})
        EXPECT_EQ(SyncRules::message(s), std::nullopt);
    // This decides the message's colour in the summary: red for an error, the secondary tone for
    // offline.
    EXPECT_TRUE(SyncRules::messageIsError(CloudSyncBadge::error));
    EXPECT_FALSE(SyncRules::messageIsError(CloudSyncBadge::offline));
}

TEST(SyncRules, SummaryLines) {
    // A fixed offset keeps the input independent of the machine. The expected texts hold the clock
    // time of this zone, so a rule that converted to local time would fail on a machine set to
    // another.
    const QTimeZone utc3(-3 * 3600);
    const QDateTime last(QDate(2024, 3, 7), QTime(14, 5, 9), utc3);
    // 90 seconds after `last`. The two are written differently: the last sync drops its seconds
    // ("14:05"), the next attempt keeps them ("14:06:39").
    const QDateTime next(QDate(2024, 3, 7), QTime(14, 6, 39), utc3);
    struct Case {
        SyncFacts facts;
        QStringList lines;
    };
    // The two dates are switched on by flags because an unset date must leave its line out.
    // `waiting` comes last with a default, so that only the rows about files still to be sent name
    // it.
    auto facts = [&](CloudSyncBadge badge, qint64 pending, qint64 missing, bool withLast,
                     bool withNext, qint64 waiting = 0) {
        SyncFacts f;
        f.badge = badge;
        f.pending = pending;
        f.missingFiles = missing;
        f.waitingFiles = waiting;
        if (withLast) f.lastSync = last;
        if (withNext) f.nextAttempt = next;
        return f;
    };
    using B = CloudSyncBadge;
    // The order is fixed: changes, files going up, files coming down, last sync, next attempt.
    // "Nada esperando envio" appears only when neither changes nor files wait: 0 changes with 1
    // waiting file starts directly with the file's line.
    const Case cases[] = {
        {facts(B::upToDate, 0, 0, false, false), {"Nada esperando envio"}},
        {facts(B::pending, 1, 0, false, false), {"1 mudança esperando envio"}},
        {facts(B::pending, 2, 1, false, false),
         {"2 mudanças esperando envio", "1 arquivo descendo"}},
        {facts(B::upToDate, 0, 12, true, false),
         {"Nada esperando envio", "12 arquivos descendo", "Última sincronização: 14:05"}},
        // The next attempt only while offline or after an error.
        {facts(B::upToDate, 0, 0, false, true), {"Nada esperando envio"}},
        {facts(B::pending, 3, 0, false, true), {"3 mudanças esperando envio"}},
        {facts(B::offline, 0, 0, true, true),
         {"Nada esperando envio", "Última sincronização: 14:05", "Tenta de novo às 14:06:39"}},
        {facts(B::error, 5, 0, false, true),
         {"5 mudanças esperando envio", "Tenta de novo às 14:06:39"}},
        // Session files not on the backend wait too, with or without changes.
        {facts(B::pending, 0, 0, true, false, 1),
         {"1 arquivo esperando envio", "Última sincronização: 14:05"}},
        {facts(B::pending, 2, 1, false, false, 3),
         {"2 mudanças esperando envio", "3 arquivos esperando envio", "1 arquivo descendo"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SyncRules::lines(c.facts), c.lines);
    EXPECT_EQ(SyncRules::count(1, "arquivo descendo", "arquivos descendo"),
              QStringLiteral("1 arquivo descendo"));
    // Zero takes the plural form; only exactly 1 is singular.
    EXPECT_EQ(SyncRules::count(0, "arquivo descendo", "arquivos descendo"),
              QStringLiteral("0 arquivos descendo"));
}
