// The console's decisions, as tables: sections, titles, the date text, the code of the second
// step (and the code field through the real page), account rows and facts, the questions, the
// read-back check, invitations, the accounts filter through its proxy, and the QR code's modules
// and quiet zone.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include "ZavoraUI/admin/AccountsTable.h"
#include "ZavoraUI/admin/AdminConsole.h"
#include "ZavoraUI/admin/AdminRules.h"
#include "ZavoraUI/admin/QRCode.h"
#include "ZavoraUI/admin/SecondFactorPage.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Theme.h"
#include "cloud/AccountRecords.h"
#include "cloud/CloudSync.h"
#include "support/MemoryPasswordStore.h"

using namespace zavora;
namespace R = AdminRules;

namespace {

// Each account made here gets the same id, so tests tell them apart by e-mail; one that needs a
// different id must overwrite it. The defaults give a free, enabled, ordinary user without a name.
AdminUser user(const QString& email, const std::optional<QString>& name = {},
               const QString& plan = "gratis", const QString& role = "usuario",
               bool disabled = false) {
    AdminUser u;
    u.id = QStringLiteral("6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10");
    u.email = email;
    u.name = name;
    u.plan = plan;
    u.role = role;
    u.disabled = disabled;
    return u;
}

// A fixed offset of minus three hours, so the expected texts do not depend on the time zone of the
// machine running the tests: 12:34 UTC reads 09:34.
const QTimeZone utc3(-3 * 3600);

}  // namespace

TEST(AdminRules, SectionsByExactRawValue) {
    EXPECT_EQ(AdminSections::fromRaw("users"), AdminSection::users);
    EXPECT_EQ(AdminSections::fromRaw("config"), AdminSection::config);
    EXPECT_EQ(AdminSections::fromRaw("audit"), AdminSection::audit);
    EXPECT_EQ(AdminSections::fromRaw("invites"), AdminSection::invites);
    // Matching is exact: another case, a leading space, the empty text or the Portuguese word
    // gives no section rather than a nearest guess.
    for (const char* other : {"Users", "USERS", "", "usuarios", " users"})
        EXPECT_EQ(AdminSections::fromRaw(other), std::nullopt) << other;
    // Goes through all() instead of a list typed here, so a section added there whose raw value
    // does not parse back to itself fails at once.
    for (const AdminSection s : AdminSections::all())
        EXPECT_EQ(AdminSections::fromRaw(AdminSections::rawValue(s)), s);
}

TEST(AdminRules, TheGateAndTheTitle) {
    CloudProfile p;
    // Only an explicit true opens the gate. No profile, a profile that does not say, and a plain
    // false all keep it shut.
    EXPECT_FALSE(R::gatePassed(std::nullopt));
    EXPECT_FALSE(R::gatePassed(p));  // absent
    p.secondFactor = false;
    EXPECT_FALSE(R::gatePassed(p));
    p.secondFactor = true;
    EXPECT_TRUE(R::gatePassed(p));

    // While the gate is shut its title wins over both the section and the selected account. Past
    // it, the account's e-mail is the title only in the users section; with the same account
    // selected, the settings section keeps its own name.
    const AdminUser ana = user("ana@kart.example");
    EXPECT_EQ(R::title(false, AdminSection::users, ana), QStringLiteral("Segunda etapa de login"));
    EXPECT_EQ(R::title(false, AdminSection::config, std::nullopt),
              QStringLiteral("Segunda etapa de login"));
    EXPECT_EQ(R::title(true, AdminSection::users, std::nullopt), QStringLiteral("Usuários"));
    EXPECT_EQ(R::title(true, AdminSection::users, ana), QStringLiteral("ana@kart.example"));
    EXPECT_EQ(R::title(true, AdminSection::config, ana), QStringLiteral("Configurações do app"));
    EXPECT_EQ(R::title(true, AdminSection::audit, std::nullopt), QStringLiteral("Auditoria"));
    EXPECT_EQ(R::title(true, AdminSection::invites, std::nullopt), QStringLiteral("Convites"));
}

TEST(AdminRules, DayTexts) {
    // Shown times are moved to the given zone and lose their seconds. Take 01:02:03+05:30 on 1
    // May: that is 19:32:03 UTC on 30 April, and three hours less gives 30/04/2024 16:32. A moved
    // time can change the day, the month or, as in the January row, the year.
    struct Case {
        std::optional<QString> text;
        QString shown;
    } cases[] = {
        {"2024-05-01T12:34:56.789Z", "01/05/2024 09:34"},
        {"2024-05-01T12:34:56Z", "01/05/2024 09:34"},
        {"2024-05-01T12:34:56.789012+00:00", "01/05/2024 09:34"},
        {"2024-05-01T12:34:56-03:00", "01/05/2024 12:34"},
        {"2024-05-01T01:02:03+05:30", "30/04/2024 16:32"},
        {"2024-05-01t12:34:56z", "01/05/2024 09:34"},
        {"2024-01-01T01:00:00Z", "31/12/2023 22:00"},
        // Not a date with a time and a zone: never read as one, shown as it came (the
        // administrator sees what the server sent, not a dash that hides it).
        {"2024-05-01", "2024-05-01"},
        {"2024-05-01T12:34:56", "2024-05-01T12:34:56"},
        {"2024-05-01 12:34:56Z", "2024-05-01 12:34:56Z"},
        {"2024-13-01T12:34:56Z", "2024-13-01T12:34:56Z"},
        {"2024-02-30T12:34:56Z", "2024-02-30T12:34:56Z"},
        {"2024-05-01T25:00:00Z", "2024-05-01T25:00:00Z"},
        {"2024-05-01T12:34:56+24:00", "2024-05-01T12:34:56+24:00"},
        {"2024-05-01T12:34:56Z\n", "2024-05-01T12:34:56Z\n"},
        {"<b>ontem</b>", "<b>ontem</b>"},
        {"\u0662\u0660\u0662\u0664-05-01T12:34:56Z", "\u0662\u0660\u0662\u0664-05-01T12:34:56Z"},
        {"", "—"},
        {std::nullopt, "—"},
    };
    // The zone is passed in explicitly; the text itself labels a failing row, with "(none)"
    // standing for an absent one.
    for (const Case& c : cases)
        EXPECT_EQ(R::day(c.text, utc3), c.shown) << c.text.value_or("(none)").toStdString();
}

TEST(AdminRules, TheCodeTakesExactlySixAsciiDigits) {
    // Readiness and the digits to send are judged separately. Seven digits are cut to "123456" for
    // sending, yet the code is not ready, so readiness cannot be worked out from the cut text.
    // Spaces and dashes are dropped without harm, while digits of other scripts count as no digits
    // at all.
    struct Case {
        QString typed;
        bool ready;
        QString sent;
    } cases[] = {
        {"123456", true, "123456"},
        {"123 456", true, "123456"},
        {"123-456", true, "123456"},
        {"12345", false, "12345"},
        {"1234567", false, "123456"},
        {"½23456", false, "23456"},
        {"\u0661\u0662\u0663\u0664\u0665\u0666", false, ""},   // Arabic-Indic digits
        {"12345\uff16", false, "12345"},                        // a full-width six
        {"\u0967\u0968\u0969456", false, "456"},                // Devanagari digits
        {"abcdef", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(R::codeReady(c.typed), c.ready) << c.typed.toStdString();
        EXPECT_EQ(R::codeDigits(c.typed), c.sent) << c.typed.toStdString();
    }
}

TEST(AdminRules, TheCodeFieldKeepsAsciiDigitsAndConfirmWaitsForSix) {
    // A null database pointer and no cloud configuration: the page is tested without any backend
    // behind it.
    auto bank = std::shared_ptr<LocalDatabase>();
    CloudSync cloud(bank, QString(), std::nullopt, std::make_shared<MemoryPasswordStore>());
    AdminConsole console(cloud, AdminSection::users, {});
    SecondFactorPage page(console);
    page.show();
    QLineEdit* entry = page.codeBoxes()->entry();
    struct Case {
        QString typed;
        QString kept;
        bool enabled;
    } cases[] = {
        {"\u0661\u0662\u0663\u0664\u0665\u0666", "", false},
        {"½", "", false},
        {"12345", "12345", false},
        {"12 34-5", "12345", false},
    };
    for (const Case& c : cases) {
        // Starts each row from an empty field; otherwise digits kept from the row before would add
        // up and could reach six.
        page.codeBoxes()->setCode(QString());
        // Each character as the keyboard sends it (keyClicks takes only ASCII).
        for (const QChar ch : c.typed)
            QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_unknown, QString(ch), {});
        // Reads the console's own code rather than the field's text, so this also proves that what
        // is typed in the page reaches the console.
        EXPECT_EQ(console.code(), c.kept) << c.typed.toStdString();
        EXPECT_EQ(page.confirmButton()->isEnabled(), c.enabled) << c.typed.toStdString();
    }
    EXPECT_EQ(console.busy(), std::nullopt);  // nothing was sent
}

TEST(AdminRules, AccountRows) {
    // Tags are appended in a fixed order, admin before disabled, each led by two spaces and a dot.
    // The role is compared exactly, so "Admin" in the next check earns no tag.
    EXPECT_EQ(R::emailWithTags(user("a@k.example", {}, "pro", "admin", true)),
              QStringLiteral("a@k.example  · admin  · desativada"));
    EXPECT_EQ(R::emailWithTags(user("a@k.example", {}, "pro", "Admin", false)),
              QStringLiteral("a@k.example"));
    AdminUser u = user("b@k.example", {}, "PRO");
    u.records = 1234;
    // Three times 1024 × 1024 bytes, which the table shows as "3 MB".
    u.bytes = 3 * 1048576;
    u.lastLogin = QStringLiteral("2024-05-01T12:34:56Z");
    const QStringList cells = R::cells(u);
    ASSERT_EQ(cells.size(), 5);
    EXPECT_EQ(cells[1], QStringLiteral("Grátis"));  // only "pro" is Pro
    EXPECT_EQ(cells[2], QStringLiteral("1234"));
    EXPECT_EQ(cells[3], QStringLiteral("3 MB"));
    // Only the length is checked, because cells() takes no time zone and the hour may differ
    // between machines. A date as dd/mm/yyyy, a space and hh:mm make 10 + 1 + 5 = 16 characters in
    // any zone; the dash for a missing date would be 1.
    EXPECT_EQ(cells[4].size(), 16);
    EXPECT_EQ(R::headers(),
              (QStringList{"E-mail", "Plano", "Registros", "Espaço", "Último login"}));
}

TEST(AdminRules, DetailFacts) {
    AdminUser u = user("c@k.example", QStringLiteral("Carla"), "pro", "admin");
    u.files = 4;
    u.bytes = 2 * 1048576;
    // A limit of zero means the files fact shows no "de …" part, so it reads "4 · 2 MB" and not
    // "de 0 MB".
    u.limitBytes = 0;
    u.records = 10;
    u.sessions = 3;
    u.secondFactor = true;
    QList<QPair<QString, QString>> facts = R::facts(u);
    // The facts are checked by position below, so their number is asserted first: indexing past
    // the end of the list would stop the whole run instead of failing one test.
    ASSERT_EQ(facts.size(), 10);
    EXPECT_EQ(facts[0], (QPair<QString, QString>{"Nome", "Carla"}));
    EXPECT_EQ(facts[1], (QPair<QString, QString>{"Plano", "Pro"}));
    EXPECT_EQ(facts[2], (QPair<QString, QString>{"Papel", "Admin"}));
    EXPECT_EQ(facts[3], (QPair<QString, QString>{"Situação", "Ativa"}));
    EXPECT_EQ(facts[4], (QPair<QString, QString>{"Segunda etapa", "Sim"}));
    EXPECT_EQ(facts[5], (QPair<QString, QString>{"Criada em", "—"}));
    // What the server counts besides the records is the account's open sign-in sessions: the
    // fact says so, in the singular for one.
    EXPECT_EQ(facts[8], (QPair<QString, QString>{"Registros", "10 · 3 sessões de login abertas"}));
    EXPECT_EQ(facts[9], (QPair<QString, QString>{"Arquivos", "4 · 2 MB"}));
    // 1024 × 1024 × 1024 bytes: the limit now appears after the used space, in its own unit, as
    // "de 1 GB".
    u.limitBytes = 1073741824;
    // An end date that is not a date is shown as it came, the same rule as for day(). It also
    // keeps this check independent of the machine's time zone.
    u.planUntil = QStringLiteral("não é data");
    u.name.reset();
    u.disabled = true;
    facts = R::facts(u);
    EXPECT_EQ(facts[0].second, QStringLiteral("—"));
    EXPECT_EQ(facts[1].second, QStringLiteral("Pro até não é data"));
    EXPECT_EQ(facts[3].second, QStringLiteral("Desativada"));
    EXPECT_EQ(facts[9].second, QStringLiteral("4 · 2 MB de 1 GB"));
    // Zero takes the plural like two does; only exactly one changes both "sessões" and "abertas"
    // to the singular.
    for (const auto& [sessions, shown] :
         {std::pair{qint64(0), "10 · 0 sessões de login abertas"},
          std::pair{qint64(1), "10 · 1 sessão de login aberta"},
          std::pair{qint64(2), "10 · 2 sessões de login abertas"}}) {
        u.sessions = sessions;
        EXPECT_EQ(R::facts(u)[8].second, QString::fromUtf8(shown));
    }
}

// Every action code the server writes into the audit log reads as a Portuguese sentence; a code
// the program does not know is shown as it came.
TEST(AdminRules, EveryActionTheServerAuditsHasItsLabel) {
    const std::pair<const char*, const char*> codes[] = {
        {"listar_usuarios", "Viu a lista de contas"}, {"ver_usuario", "Abriu uma conta"},
        {"definir_plano", "Mudou o plano"},           {"definir_papel", "Mudou o papel"},
        {"config_salvar", "Mudou a configuração"},    {"ler_auditoria", "Leu a auditoria"},
        {"listar_convites", "Viu os convites"},       {"convidar", "Convidou"},
        {"convite_cancelar", "Cancelou um convite"},  {"ler_registros", "Leu os registros"},
        {"desativar", "Desativou a conta"},           {"reativar", "Reativou a conta"},
        {"baixar_arquivo", "Baixou um arquivo"},
    };
    // Codes are plain ASCII, but labels have accents, so the two are decoded differently; reading
    // the labels as Latin-1 would garble "Mudou a configuração".
    for (const auto& [code, label] : codes) {
        AuditEntry e;
        e.action = QString::fromLatin1(code);
        EXPECT_EQ(e.label(), QString::fromUtf8(label)) << code;
    }
    AuditEntry unknown;
    unknown.action = QStringLiteral("acao_nova");
    EXPECT_EQ(unknown.label(), QStringLiteral("acao_nova"));
}

TEST(AdminRules, ButtonsAndQuestions) {
    using C = R::Change;
    // These two accounts are opposites in plan, role and login, so together they cover both
    // directions of each of the three changes. They share one id, which does not matter here
    // because the texts use only the e-mail.
    const AdminUser free = user("d@k.example");
    const AdminUser pro = user("d@k.example", {}, "pro", "admin", true);
    struct Case {
        C change;
        AdminUser user;
        QString button;
        QString question;
    } cases[] = {
        {C::plan, free, "Tornar Pro", "Tornar d@k.example Pro?"},
        {C::plan, pro, "Voltar para Grátis", "Voltar d@k.example para o plano Grátis?"},
        {C::role, free, "Tornar admin", "Dar acesso de admin a d@k.example?"},
        {C::role, pro, "Tirar admin", "Tirar o acesso de admin de d@k.example?"},
        {C::login, free, "Desativar",
         "Desativar d@k.example? O login fica bloqueado; os dados continuam."},
        {C::login, pro, "Reativar", "Reativar d@k.example?"},
    };
    // The button's title and its question are checked on the same account, so they cannot drift
    // apart and offer one direction while asking about the other.
    for (const Case& c : cases) {
        EXPECT_EQ(R::buttonTitle(c.change, c.user), c.button);
        EXPECT_EQ(R::question(c.change, c.user), c.question);
    }
    // An unknown own id matches no account, so without one no account counts as the
    // administrator's own.
    EXPECT_TRUE(R::ownAccount(free, free.id));
    EXPECT_FALSE(R::ownAccount(free, std::nullopt));
    EXPECT_FALSE(R::ownAccount(free, QStringLiteral("outra")));
}

TEST(AdminRules, OnlyTheAccountThatChangedIsReadBack) {
    const AdminUser changed = user("e@k.example");
    EXPECT_TRUE(R::readBack(changed.id, changed));
    EXPECT_FALSE(R::readBack(changed.id, AdminUser()));  // an empty record
    // Two empty ids are equal, but that must not pass as a match: an empty answer would then be
    // taken for the account that changed.
    EXPECT_FALSE(R::readBack(QString(), AdminUser()));
    AdminUser other = changed;
    // Everything but the id is the same, which shows that the id decides and the same e-mail is
    // not enough.
    other.id = QStringLiteral("7b2e1d63-8e1f-4c9b-8e72-1d3f5a8cab21");
    EXPECT_FALSE(R::readBack(changed.id, other));
}

TEST(AdminRules, Invitations) {
    // The only thing asked for is an "@" somewhere in the text; a lone "@" is enough to allow the
    // invitation, and an empty field is not.
    EXPECT_FALSE(R::canInvite(""));
    EXPECT_FALSE(R::canInvite("ana.kart.example"));
    EXPECT_TRUE(R::canInvite("@"));
    EXPECT_TRUE(R::canInvite("ana@"));
    // Once an invitation has been used, the date of use replaces the date it was sent. Noon UTC on
    // 2 May becomes 09:00 in the fixed zone.
    EXPECT_EQ(R::inviteState({"a@k", QStringLiteral("2024-05-01T12:00:00Z"),
                              QStringLiteral("2024-05-02T12:00:00Z")},
                             utc3),
              QStringLiteral("usado em 02/05/2024 09:00"));
    EXPECT_EQ(R::inviteState({"a@k", QStringLiteral("2024-05-01T12:00:00Z"), std::nullopt}, utc3),
              QStringLiteral("enviado em 01/05/2024 09:00"));
    // Without either date the state still reads as sent, with the dash that day() gives for a
    // missing date.
    EXPECT_EQ(R::inviteState({"a@k", std::nullopt, std::nullopt}, utc3),
              QStringLiteral("enviado em —"));
}

// Tabbing into the accounts table shows where the keyboard is: the focus ring round the rows
// and the current row's bar, in both appearances; without the focus neither is drawn.
TEST(AccountsTable, TheKeyboardFocusIsVisible) {
    for (const bool dark : {false, true}) {
        QWidget window;
        window.setPalette(Theme::qpalette(dark));
        auto* column = new QVBoxLayout(&window);
        auto* other = new QLineEdit(&window);
        auto* table = new AccountsTable(&window);
        column->addWidget(other);
        column->addWidget(table);
        table->accounts()->setUsers({user("ana@kart.example"), user("bruno@kart.example")});
        window.resize(700, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Focus starts on the line edit so that the first picture shows the table without it, and
        // the Tab key then has somewhere to come from.
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage plain = table->viewport()->grab().toImage();
        // Relies on Qt's default tab order, which follows creation: the line edit was made just
        // before the table.
        QTest::keyClick(other, Qt::Key_Tab);
        QCoreApplication::processEvents();
        ASSERT_TRUE(table->hasFocus());
        // No row was clicked, so the table must have a current row once the focus enters;
        // otherwise there would be no bar to look for.
        ASSERT_TRUE(table->currentIndex().isValid());
        const QImage focused = table->viewport()->grab().toImage();
        const QColor ring = Look::focusRing(Palette{dark});
        // Colours may differ by up to 23 per channel, so pixels slightly blended with the
        // background still count as the same colour.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
                   std::abs(a.blue() - b.blue()) < 24;
        };
        // Counts ring-coloured pixels in the last four pixel rows, leaving out ten columns at each
        // side so the corners do not affect the result. A column may count up to four times.
        const auto ringOnBottomEdge = [&](const QImage& image) {
            int n = 0;
            for (int x = 10; x < image.width() - 10; ++x)
                for (int y = image.height() - 4; y < image.height(); ++y)
                    n += near(image.pixelColor(x, y), ring) ? 1 : 0;
            return n;
        };
        // More than half the width has to be in the ring's colour, which stray pixels cannot
        // reach; without focus the count must be exactly zero.
        EXPECT_GT(ringOnBottomEdge(focused), focused.width() / 2) << (dark ? "dark" : "light");
        EXPECT_EQ(ringOnBottomEdge(plain), 0) << (dark ? "dark" : "light");
        // The current row's bar at its left edge.
        const int y = table->rowViewportPosition(table->currentIndex().row()) +
                      table->rowHeight(table->currentIndex().row()) / 2;
        // Taken one pixel in from the left edge, at half the height of the current row. The same
        // spot in the unfocused picture must not be orange, so an ordinary row background cannot
        // pass for the bar.
        EXPECT_TRUE(near(focused.pixelColor(1, y), Palette::orange())) << (dark ? "dark" : "light");
        EXPECT_FALSE(near(plain.pixelColor(1, y), Palette::orange())) << (dark ? "dark" : "light");
    }
}

TEST(AccountsFilter, SearchAndPlanFilterTheRowsThroughTheProxy) {
    AccountsTable table;
    QList<AdminUser> users = {user("ana@kart.example", QStringLiteral("Ana Souza"), "pro"),
                              user("bruno@kart.example", std::nullopt, "gratis"),
                              user("carla@pista.example", QStringLiteral("Carla"), "PRO"),
                              user("dani@kart.example", QStringLiteral("Daniela Kart"), "gratis")};
    table.accounts()->setUsers(users);
    // Walks the rows of the table's own model, the filtered one, and asks userAt with that row
    // number. A mix-up between filtered and unfiltered rows would therefore show up as wrong
    // e-mails.
    const auto shown = [&] {
        QStringList out;
        for (int r = 0; r < table.model()->rowCount(); ++r) out << table.userAt(r).email;
        return out;
    };
    // Search and plan must both match. The search is trimmed at its ends but keeps inner spaces,
    // so "ela k" is found in "Daniela Kart"; it looks in the name and the e-mail, ignoring case
    // and accents. The plan is compared exactly.
    struct Case {
        QString search;
        QString plan;
        QStringList emails;
    } cases[] = {
        {"",
         "",
         {"ana@kart.example", "bruno@kart.example", "carla@pista.example", "dani@kart.example"}},
        {"kart", "", {"ana@kart.example", "bruno@kart.example", "dani@kart.example"}},
        {"  kart\t", "", {"ana@kart.example", "bruno@kart.example", "dani@kart.example"}},
        {"   ", "pro", {"ana@kart.example"}},  // "PRO" is not "pro"
        {"", "gratis", {"bruno@kart.example", "dani@kart.example"}},
        {"SOUZA", "", {"ana@kart.example"}},  // the name, another case
        {"carla", "", {"carla@pista.example"}},
        {"bruno", "", {"bruno@kart.example"}},  // no name: the e-mail only
        {"ela k", "", {"dani@kart.example"}},   // inside the name
        {"zz", "", {}},
        {"DANIÉLA", "", {"dani@kart.example"}},  // accents folded too
    };
    for (const Case& c : cases) {
        table.filter()->setFilter(c.search, c.plan);
        EXPECT_EQ(shown(), c.emails) << c.search.toStdString() << "|" << c.plan.toStdString();
        // An empty result says so in the table; a list with rows says nothing.
        EXPECT_EQ(table.emptyText().isEmpty(), !c.emails.isEmpty()) << c.search.toStdString();
    }
    // The message quotes the search trimmed but otherwise as typed, with its accents, even though
    // the matching folds them.
    table.filter()->setFilter(QStringLiteral(" conceição "), QString());
    EXPECT_EQ(table.emptyText(), QStringLiteral("Nenhuma conta encontrada para “conceição”."));
    table.filter()->setFilter(QString(), QStringLiteral("pro"));
    // Only a free account is left while the filter still asks for "pro". New accounts do not reset
    // the filter, and with no search text the message names the plan instead.
    table.accounts()->setUsers({users[1]});
    EXPECT_EQ(table.emptyText(), QStringLiteral("Nenhuma conta no plano Pro."));
    // No accounts read at all: nothing to say yet.
    table.accounts()->setUsers({});
    // The plan filter is still set, so it is the lack of accounts, and not of a filter, that keeps
    // the text empty.
    EXPECT_EQ(table.emptyText(), QString());
}

// The empty result's text is drawn where the rows would be, in the secondary text colour.
TEST(AccountsFilter, AnEmptyResultIsShownInTheTable) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* table = new AccountsTable(&window);
    column->addWidget(table);
    table->accounts()->setUsers({user("ana@kart.example")});
    window.resize(600, 240);
    window.show();
    QCoreApplication::processEvents();
    // Text pixels: clearly darker than the card where the rows would be (inside the focus ring).
    const auto inked = [&] {
        const QImage image = table->viewport()->grab().toImage();
        int n = 0;
        for (int y = 6; y < std::min(image.height(), 2 * 30); ++y)
            for (int x = 8; x < image.width() - 8; ++x)
                n += image.pixelColor(x, y).lightness() < 180;
        return n;
    };
    table->filter()->setFilter(QStringLiteral("zz"), QString());
    QCoreApplication::processEvents();
    // A threshold rather than an exact number, since the count of dark pixels changes with the
    // font and its smoothing.
    EXPECT_GT(inked(), 50);
    // Typed on, the text follows the search at once: the empty rows are painted again.
    struct Paints : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            n += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    // Installed after the earlier events were processed, so only paints caused by the next change
    // of search are counted. The table has no rows before or after that change, so no row coming
    // or going can explain the repaint.
    table->viewport()->installEventFilter(&paints);
    table->filter()->setFilter(QStringLiteral("zzzzzzzzzzzz"), QString());
    QCoreApplication::processEvents();
    EXPECT_GT(paints.n, 0);
    table->viewport()->removeEventFilter(&paints);
    table->filter()->setFilter(QStringLiteral("ana"), QString());
    QCoreApplication::processEvents();
    ASSERT_EQ(table->model()->rowCount(), 1);
    // The row's own text is there, the empty result's is not (fewer inked pixels past the row).
    const QImage image = table->viewport()->grab().toImage();
    int below = 0;
    // Starts at y = 31, below the single row that is left, and covers the part of the band where
    // the empty result's text could remain.
    for (int y = 31; y < std::min(image.height(), 60); ++y)
        for (int x = 8; x < image.width() - 8; ++x)
            below += image.pixelColor(x, y).lightness() < 180;
    EXPECT_EQ(below, 0);
}

TEST(AdminRules, AnAccountThatNeverConfirmedSaysSo) {
    AdminUser u = user("novo@k.example");
    // The helper does not set this field, and accounts it makes otherwise read "Ativa", so being
    // unconfirmed has to be stated.
    u.confirmed = false;
    EXPECT_EQ(R::situation(u), QStringLiteral("E-mail não confirmado"));
    EXPECT_EQ(R::facts(u)[3], (QPair<QString, QString>{"Situação", "E-mail não confirmado"}));
    EXPECT_EQ(R::emailWithTags(u), QStringLiteral("novo@k.example  · não confirmada"));
    // Both conditions hold at this point, which is what tests their order: disabled is checked
    // before unconfirmed, and "Ativa" is left for accounts with neither.
    u.disabled = true;  // disabled says more than unconfirmed
    EXPECT_EQ(R::situation(u), QStringLiteral("Desativada"));
    u.disabled = false;
    u.confirmed = true;
    EXPECT_EQ(R::situation(u), QStringLiteral("Ativa"));
}

TEST(AdminRules, AuditDetailsReadAsFieldsAndValues) {
    // Known field names and values get Portuguese words; unknown names such as "novo" or "lista"
    // stay as they are. A null value becomes a dash and an empty one "(vazio)", so the two can be
    // told apart. Lists stay as JSON, markup is left as plain characters, and text that is not
    // JSON is shown unchanged.
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {"{}", ""},
        {"null", ""},
        {R"({"ate":null,"plano":"pro"})", "Até: —\nPlano: Pro"},
        {R"({"papel":"usuario"})", "Papel: Usuário"},
        {R"({"chave":"aviso_texto","valor":"<b>Pista</b> fechada"})",
         "Configuração: Aviso geral\nValor: <b>Pista</b> fechada"},
        {R"({"chave":"versao_minima","valor":""})",
         "Configuração: Versão mínima do app\nValor: (vazio)"},
        {R"({"desde":120})", "A partir do registro: 120"},
        {R"({"email":"a@k.example","novo":true})", "E-mail: a@k.example\nnovo: sim"},
        {R"({"lista":[1,2]})", "lista: [1,2]"},
        {R"("texto solto")", "texto solto"},
        {"não é json", "não é json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::auditDetail(QString::fromUtf8(c.json)), QString::fromUtf8(c.text)) << c.json;
}

TEST(AdminRules, SettingsSayWhatTheyTakeAndAHigherMinimumIsAsked) {
    // Taken from the program's own list of settings, so a new key without a proper hint fails
    // here. The raw key, or any text with an underscore, does not count as a hint.
    for (const auto& [key, label] : AppConfig::keys()) {
        const QString placeholder = R::settingPlaceholder(key, QStringLiteral("1.2.0"));
        EXPECT_FALSE(placeholder.isEmpty()) << key.toStdString();
        EXPECT_NE(placeholder, key) << key.toStdString();
        EXPECT_FALSE(placeholder.contains(u'_')) << key.toStdString();
    }
    EXPECT_EQ(R::settingPlaceholder("versao_minima", QStringLiteral("1.2.0")),
              QStringLiteral("Ex.: 1.4.2 (este app: 1.2.0)"));
    // When the app's version is unknown the hint drops its bracketed part instead of showing an
    // empty one.
    EXPECT_EQ(R::settingPlaceholder("versao_minima", std::nullopt), QStringLiteral("Ex.: 1.4.2"));
    const std::optional<QString> app = QStringLiteral("1.2.0");
    // Only a minimum above this app's version stops it. With 1.2.0 running, "1.3" and "2" do,
    // spaces around them ignored; "1.2" equals 1.2.0 and "1.1.9" is lower, so neither does.
    EXPECT_TRUE(R::stopsThisCopy("versao_minima", "1.3", app));
    EXPECT_TRUE(R::stopsThisCopy("versao_minima", " 2 ", app));
    EXPECT_FALSE(R::stopsThisCopy("versao_minima", "1.2", app));
    EXPECT_FALSE(R::stopsThisCopy("versao_minima", "1.1.9", app));
    // An empty minimum asks for nothing, and with no known app version there is nothing to
    // compare, so neither leads to the question.
    EXPECT_FALSE(R::stopsThisCopy("versao_minima", "", app));
    EXPECT_FALSE(R::stopsThisCopy("versao_minima", "9", std::nullopt));
    // The same "9" would stop the app as a minimum version; under another key it is just a number.
    EXPECT_FALSE(R::stopsThisCopy("limite_pro_mb", "9", app));
    // The version is trimmed before it goes into the sentence, so the text does not show the typed
    // spaces.
    EXPECT_EQ(R::minimumVersionQuestion(" 1.3 ", "1.2.0"),
              QStringLiteral("Salvar a versão mínima 1.3? Este app está na versão 1.2.0: ele e "
                             "todas as cópias mais antigas param de sincronizar até serem "
                             "atualizados."));
}

TEST(AdminRules, TheInvitationsNoteFollowsTheSignUpSetting) {
    EXPECT_EQ(R::invitesNote(QStringLiteral("convite")),
              QStringLiteral(
                  "O cadastro é só por convite: a pessoa cria a conta com o e-mail convidado."));
    // A sign-up setting that is absent reads the same as "aberto": the note claims invitation only
    // when the server says so.
    for (const std::optional<QString>& open :
         {std::optional<QString>(QStringLiteral("aberto")), std::optional<QString>()}) {
        const QString note = R::invitesNote(open);
        EXPECT_TRUE(note.startsWith(QStringLiteral("O cadastro está aberto")))
            << note.toStdString();
        EXPECT_FALSE(note.contains(QStringLiteral("só por convite")));
    }
}

TEST(QRCode, ModulesAreWholePixelsInsideAFourModuleQuietZone) {
    const QString uri = QStringLiteral(
        "otpauth://totp/Velmora:ana%40kart.example?secret=JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI&"
        "issuer=Velmora");
    const std::optional<QRCode::Matrix> m = QRCode::encode(uri);
    ASSERT_TRUE(m);
    // The smallest QR code has 21 modules a side and each version adds 4, so a side is 17 + 4 ×
    // version. Taking away 17 must leave a multiple of 4.
    EXPECT_GE(m->size, 21);
    EXPECT_EQ((m->size - 17) % 4, 0);  // a QR version's side
    for (const int module : {1, 3, 4}) {
        const QImage image = QRCode::image(uri, module);
        // The quiet zone counts on both sides. For a side of 21 modules at 3 pixels each, that
        // would be (21 + 8) × 3 = 87 pixels.
        ASSERT_EQ(image.width(), (m->size + 2 * QRCode::quietZone) * module);
        ASSERT_EQ(image.height(), image.width());
        const int zone = QRCode::quietZone * module;
        // Follows the full length of all four edges, so the corners are covered too. A single grey
        // pixel fails, which rules out smoothed scaling.
        for (int i = 0; i < image.width(); ++i) {
            for (int q = 0; q < zone; ++q) {
                ASSERT_EQ(image.pixel(i, q), qRgb(255, 255, 255));
                ASSERT_EQ(image.pixel(q, i), qRgb(255, 255, 255));
                ASSERT_EQ(image.pixel(i, image.height() - 1 - q), qRgb(255, 255, 255));
                ASSERT_EQ(image.pixel(image.width() - 1 - q, i), qRgb(255, 255, 255));
            }
        }
        // Every module is one flat square of its colour.
        for (int y = 0; y < m->size; ++y) {
            for (int x = 0; x < m->size; ++x) {
                const QRgb expected = m->at(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                // Checks each pixel of the module, not just its middle, so a module that is
                // shifted or blurred at its border is caught.
                for (int dy = 0; dy < module; ++dy)
                    for (int dx = 0; dx < module; ++dx)
                        ASSERT_EQ(image.pixel(zone + x * module + dx, zone + y * module + dy),
                                  expected);
            }
        }
    }
    // The finder pattern's corner is dark; its separator light.
    EXPECT_TRUE(m->at(0, 0));
    EXPECT_FALSE(m->at(7, 7));
    // The eight extra modules are the quiet zone, four on each side. The division drops the
    // remainder so that modules stay whole pixels: a side of 29 in 180 pixels gives 180 / 37 = 4.
    EXPECT_EQ(QRCode::modulePixels(m->size, 180), 180 / (m->size + 8));
    // 10 / 208 is 0, which would draw nothing, so the size is held at one pixel even though the
    // code then needs more room than it was given.
    EXPECT_EQ(QRCode::modulePixels(200, 10), 1);
}

TEST(QRCode, TextThatCannotBeEncodedShowsTheFallback) {
    EXPECT_FALSE(QRCode::encode(QString()));
    // Lower-case letters need the byte mode, whose largest code holds fewer than 3000 characters,
    // so 8000 cannot fit at any error correction level.
    EXPECT_FALSE(QRCode::encode(QString(8000, u'x')));
    EXPECT_TRUE(QRCode::image(QString(8000, u'x'), 3).isNull());
    QRCodeView view;
    // The same view gets a text that fails and then one that works, which shows that a failure
    // does not stick.
    view.setText(QString(8000, u'x'));
    EXPECT_FALSE(view.hasCode());
    view.setText(QStringLiteral("otpauth://totp/x?secret=ABC"));
    EXPECT_TRUE(view.hasCode());
}

// Columns get what they need and the most important one what is left; while the needs do not fit,
// the least important give way, never the two most important.
TEST(AdminRules, ColumnsGiveWayByImportance) {
    // `needs` is in column order, while `order` lists column numbers from the most important to
    // the least, so column 2 gives way first, then 3, then 4.
    const QList<int> needs = {300, 60, 80, 70, 130};
    const QList<int> order = {0, 1, 4, 3, 2};
    struct Case {
        int available;
        QList<int> widths;
    };
    // The needs add up to 640. At 600, dropping column 2 leaves 560 and the spare 40 goes to the
    // first: 300 + 40 = 340. At 400, columns 2, 3 and 4 are gone, 360 remain and the first again
    // gets 40. At 300 even those two do not fit, so the first shrinks to 300 - 60 = 240.
    const Case cases[] = {
        {700, {360, 60, 80, 70, 130}},  // room to spare: the first takes it
        {640, {300, 60, 80, 70, 130}},  // exactly the needs
        {600, {340, 60, 0, 70, 130}},   // the least important gives way
        {520, {330, 60, 0, 0, 130}},    // then the next
        {400, {340, 60, 0, 0, 0}},      // down to the two most important
        {300, {240, 60, 0, 0, 0}},      // the first then takes what the second leaves
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdminRules::columnRoom(needs, order, c.available), c.widths) << c.available;
    // The cut falls before the two spaces of the first tag, so the tags keep their lead and the
    // two parts joined give back the whole text that emailWithTags made.
    EXPECT_EQ(AdminRules::splitTags(QStringLiteral("a@k.example  · admin  · desativada")),
              (QPair<QString, QString>{QStringLiteral("a@k.example"),
                                       QStringLiteral("  · admin  · desativada")}));
    EXPECT_EQ(AdminRules::splitTags(QStringLiteral("a@k.example")),
              (QPair<QString, QString>{QStringLiteral("a@k.example"), QString()}));
}
