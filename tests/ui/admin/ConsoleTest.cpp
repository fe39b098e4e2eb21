// The administration console through its real widgets, against velmora-servidor on a throwaway
// cluster: behind the gate no administrator call reaches the server (its request log); enrolling
// the authenticator and typing its code (computed here, RFC 6238) opens the console, and neither
// the secret nor the enrolment answer reaches a log; "Tornar Pro" flips its label after the
// question and the audit log shows the change; a value the server refuses is shown; "Abrir na
// Análise" opens the copy in the window and "Sair" deletes it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QToolTip>
#include <mutex>

#include "../account/SignedIn.h"
#include "Support.h"
#include "ZavoraUI/admin/AccountDetail.h"
#include "ZavoraUI/admin/AdminPages.h"
#include "ZavoraUI/admin/QRCode.h"
#include "ZavoraUI/admin/SecondFactorPage.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/kit/Panes.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "ZavoraUI/nav/MainTab.h"
#include "ZavoraUI/shell/IconRail.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
#include "cloud/CloudLogin.h"
#include "downloads/DownloadsStore.h"
#include "servidor.hpp"
#include "support/Settings.h"

using namespace zavora;
using accounttest::SignedIn;
using admintest::Console;
using cloudtest::Backend;
using cloudtest::waitFor;

namespace {

// Every message the program logs, at every level, while the object lives.
class LogCapture {
public:
    LogCapture() {
        s_lines = &m_lines;
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true"));
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_lines = nullptr;
    }
    const QStringList& lines() const { return m_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (s_lines) s_lines->append(QString::fromUtf8(context.category) + u' ' + message);
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// A server of this test, with its request log and its own log lines.
struct Logged {
    std::mutex lock;
    std::vector<std::string> requests;
    std::vector<std::string> lines;
    std::unique_ptr<Backend> backend;

    Logged() {
        backend = Backend::start([this](velmora::servidor::Config& c) {
            c.observador = [this](const std::string& method, const std::string& path, int status) {
                const std::lock_guard<std::mutex> hold(lock);
                requests.push_back(method + " " + path + " " + std::to_string(status));
            };
            c.diario = [this](const std::string& line) {
                const std::lock_guard<std::mutex> hold(lock);
                lines.push_back(line);
            };
        });
    }
    ~Logged() { backend.reset(); }
    std::vector<std::string> administratorCalls() {
        const std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        for (const std::string& r : requests) {
            if (r.find("/rpc/admin_") != std::string::npos ||
                r.find("/functions/v1/admin-") != std::string::npos)
                out.push_back(r);
        }
        return out;
    }
    bool mentions(const QString& text) {
        const std::lock_guard<std::mutex> hold(lock);
        const std::string needle = text.toStdString();
        for (const auto& list : {requests, lines})
            for (const std::string& l : list)
                if (l.find(needle) != std::string::npos) return true;
        return false;
    }
};

// An administrator who has not passed the second step.
void makeAdministrator(SignedIn& a) {
    Backend::promote(a.email.toStdString());
    cloudtest::run(a.cloud->loadProfile());
    ASSERT_TRUE(a.cloud->profile() && a.cloud->profile()->isAdmin());
    ASSERT_FALSE(a.cloud->profile()->secondFactor.value_or(false));
}

}  // namespace

TEST(AdminConsole, BehindTheGateNoAdministratorCallReachesTheServer) {
    Logged server;
    SignedIn a("trancado", server.backend->config());
    makeAdministrator(a);

    Console c(*a.cloud);
    for (const AdminSection s : {AdminSection::users, AdminSection::config, AdminSection::audit,
                                 AdminSection::invites, AdminSection::users}) {
        c.console->setSection(s);
        c.console->refresh();
        QTest::qWait(100);
        EXPECT_EQ(c.view->titleText(), QStringLiteral("Segunda etapa de login"));
        EXPECT_EQ(c.view->currentPage(), c.view->secondFactor());
    }
    ASSERT_EQ(c.sidebar->items().size(), 1);
    EXPECT_EQ(c.sidebar->items()[0]->title(), QStringLiteral("Segunda etapa"));
    EXPECT_TRUE(c.sidebar->items()[0]->isOn());
    QTest::mouseClick(c.sidebar->items()[0], Qt::LeftButton);
    EXPECT_FALSE(c.sidebar->unlocked());
    c.console->readAuditChoices();
    QTest::qWait(300);
    EXPECT_EQ(c.console->busy(), std::nullopt);
    EXPECT_TRUE(server.administratorCalls().empty()) << server.administratorCalls().front();
}

TEST(AdminConsole, EnrollingAndTypingTheAuthenticatorsCodeOpensTheConsole) {
    Logged server;
    SignedIn a("etapa", server.backend->config());
    makeAdministrator(a);
    LogCapture logs;

    Console c(*a.cloud);
    SecondFactorPage* page = c.view->secondFactor();
    ASSERT_FALSE(page->showsEnrollment());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c.window));
    QTest::mouseClick(page->enrolButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->showsEnrollment(); }));
    // The button that had the focus is gone: the code boxes have it, not the secret's text.
    EXPECT_EQ(QApplication::focusWidget(), page->codeBoxes()->entry());
    const TotpEnrollment enrollment = *c.console->enrollment();
    EXPECT_EQ(page->secretLabel()->text(), enrollment.secret);
    EXPECT_EQ(page->secretLabel()->textFormat(), Qt::PlainText);
    // A screen reader reads the code too: the label's accessible name holds it.
    QAccessibleInterface* secretRead = QAccessible::queryAccessibleInterface(page->secretLabel());
    ASSERT_TRUE(secretRead);
    EXPECT_EQ(secretRead->text(QAccessible::Name),
              QStringLiteral("Código para digitar no app: ") + enrollment.secret);
    EXPECT_TRUE(page->qrCode()->hasCode());
    EXPECT_FALSE(page->confirmButton()->isEnabled());

    const QString code =
        QString::fromStdString(Backend::totp(enrollment.secret.toStdString()));
    ASSERT_EQ(code.size(), 6);
    QTest::keyClicks(page->codeBoxes()->entry(), code);  // the sixth digit sends it
    ASSERT_TRUE(waitFor([&] { return c.console->gatePassed(); }));
    EXPECT_EQ(c.view->titleText(), QStringLiteral("Usuários"));
    EXPECT_TRUE(c.sidebar->unlocked());
    EXPECT_EQ(c.sidebar->items().size(), 4);
    EXPECT_EQ(c.console->code(), QString());
    EXPECT_EQ(c.console->enrollment(), std::nullopt);
    // The section loads by itself.
    ASSERT_TRUE(waitFor([&] { return c.rowOf(a.email) >= 0; }));
    EXPECT_EQ(c.view->currentPage(), c.view->usersPage());
    EXPECT_FALSE(server.administratorCalls().empty());

    // Neither the secret nor the enrolment answer was logged, here or by the server.
    for (const QString& line : logs.lines()) {
        EXPECT_FALSE(line.contains(enrollment.secret)) << line.toStdString();
        EXPECT_FALSE(line.contains(enrollment.uri)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("otpauth"))) << line.toStdString();
    }
    EXPECT_FALSE(server.mentions(enrollment.secret));
    EXPECT_FALSE(server.mentions(QStringLiteral("otpauth")));
}

TEST(AdminConsole, TornarProFlipsTheLabelAndTheAuditShowsTheChange) {
    SignedIn admin("admin-pro");
    admin.promote();
    SignedIn other("piloto-pro");
    Console c(*admin.cloud);
    ASSERT_TRUE(waitFor([&] { return c.rowOf(other.email) >= 0; }));
    c.clickRow(c.rowOf(other.email));
    ASSERT_EQ(c.view->currentPage(), c.view->detail());
    EXPECT_EQ(c.view->titleText(), other.email);
    AccountDetail* detail = c.view->detail();
    EXPECT_EQ(detail->planButton()->text(), QStringLiteral("Tornar Pro"));
    EXPECT_EQ(detail->roleButton()->text(), QStringLiteral("Tornar admin"));
    EXPECT_EQ(detail->loginButton()->text(), QStringLiteral("Desativar"));
    // Every fact is shown whole: a value that wraps has the height of its lines.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    for (const QLabel* value : detail->findChildren<QLabel*>()) {
        if (!value->isVisibleTo(detail) || !value->wordWrap() || value->text().isEmpty()) continue;
        EXPECT_GE(value->height(), value->heightForWidth(value->width()))
            << value->text().toStdString();
    }

    // A question cancelled changes nothing.
    QTest::mouseClick(detail->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c.view->question() != nullptr; }, 2000));
    admintest::button(c.view->question(), QStringLiteral("Cancelar"))->click();
    ASSERT_TRUE(waitFor([&] { return !c.console->confirmation(); }, 2000));
    EXPECT_EQ(c.console->busy(), std::nullopt);
    EXPECT_EQ(detail->loginButton()->text(), QStringLiteral("Desativar"));

    QTest::mouseClick(detail->planButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c.view->question() != nullptr; }, 2000));
    EXPECT_EQ(c.view->question()->text(), QStringLiteral("Tornar ") + other.email +
                                              QStringLiteral(" Pro?"));
    admintest::button(c.view->question(), QStringLiteral("Confirmar"))->click();
    ASSERT_TRUE(waitFor([&] { return detail->planButton()->text() == "Voltar para Grátis"; }));
    EXPECT_EQ(detail->facts().value(1), (QPair<QString, QString>{"Plano", "Pro"}));
    EXPECT_EQ(c.console->error(), std::nullopt);

    // The audit log, read for every account, shows the change.
    c.console->setSection(AdminSection::audit);
    EXPECT_EQ(c.console->selected(), std::nullopt);
    AuditModel* audit = c.view->auditPage()->model();
    const auto changed = [&] {
        for (int r = 0; r < audit->rowCount(); ++r) {
            const QStringList cells = {audit->index(r, 0).data().toString(),
                                       audit->index(r, 3).data().toString()};
            if (cells[0] == QStringLiteral("Mudou o plano") && cells[1] == other.email)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor(changed));
    EXPECT_LE(audit->rowCount(), 200);
    // Every row the server wrote meanwhile (listing, opening, the change, reading the log) reads
    // as a sentence, never as the server's code.
    for (int r = 0; r < audit->rowCount(); ++r) {
        const QString label = audit->index(r, 0).data().toString();
        EXPECT_FALSE(label.contains(u'_')) << label.toStdString();
    }
}

TEST(AdminConsole, TabStopsOnlyOnControlsThatDrawTheirFocus) {
    // A keyboard user tabs through buttons, links, fields, tables and lists; the pages' scroll
    // areas and the detail's texts take no stop, since nothing would show where the focus went.
    SignedIn admin("admin-teclado");
    admin.promote();
    SignedIn other("piloto-teclado");
    Console c(*admin.cloud);
    ASSERT_TRUE(waitFor([&] { return c.rowOf(other.email) >= 0 && !c.console->busy(); }));
    const auto check = [&](const char* where) {
        const QList<QWidget*> stops = admintest::tabStops(c.view);
        EXPECT_FALSE(stops.isEmpty()) << where;
        for (QWidget* w : stops) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w) || qobject_cast<QTableView*>(w);
            EXPECT_TRUE(control) << where << ": " << w->metaObject()->className() << " "
                                 << w->accessibleName().toStdString();
            // A table is one stop: Tab does not walk its cells, which would trap the focus.
            if (auto* table = qobject_cast<QTableView*>(w)) {
                EXPECT_FALSE(table->tabKeyNavigation()) << where;
            }
        }
    };
    check("contas");
    c.clickRow(c.rowOf(other.email));
    ASSERT_EQ(c.view->currentPage(), c.view->detail());
    check("detalhe");
    for (const auto& [section, name] : {std::pair{AdminSection::config, "configuração"},
                                        std::pair{AdminSection::audit, "auditoria"},
                                        std::pair{AdminSection::invites, "convites"}}) {
        c.console->setSection(section);
        ASSERT_TRUE(waitFor([&] { return !c.console->busy(); }));
        check(name);
    }
}

TEST(AdminConsole, AValueTheServerRefusesIsShown) {
    SignedIn admin("admin-config");
    admin.promote();
    Console c(*admin.cloud, AdminSection::config);
    AppSettingsPage* page = c.view->settingsPage();
    ASSERT_EQ(c.view->currentPage(), page);
    QLineEdit* field = page->field(QStringLiteral("limite_pro_mb"));
    ASSERT_NE(field, nullptr);
    const QString stored = field->text();  // the profile's value, or empty when none is set
    EXPECT_EQ(stored, c.console->storedSetting(QStringLiteral("limite_pro_mb")));
    // Where the fields lie on the console: nothing moves while a save runs, nor once it ends.
    const auto where = [&] { return page->field("aviso_cor")->mapTo(c.view, QPoint(0, 0)); };
    const auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    };
    settle();
    const QPoint before = where();
    field->selectAll();
    QTest::keyClicks(field, "muito");
    QTest::mouseClick(page->saveButton(QStringLiteral("limite_pro_mb")), Qt::LeftButton);
    ASSERT_TRUE(c.console->busy().has_value());
    settle();
    EXPECT_EQ(where(), before) << "while saving";
    ASSERT_TRUE(waitFor([&] { return c.console->error().has_value(); }));
    settle();
    EXPECT_EQ(where(), before) << "with the refusal shown";
    // The refused value does not stay in the field as if stored: the stored one is back.
    EXPECT_EQ(field->text(), stored);
    EXPECT_EQ(c.console->configValues().value(QStringLiteral("limite_pro_mb")), stored);
    const CloudError refusal =
        cloudtest::failureOf(AdminApi(admin.cloud.get()).saveConfig("limite_pro_mb", "muito"));
    EXPECT_EQ(refusal.kind(), CloudError::Kind::refused);
    EXPECT_EQ(c.view->errorLine()->text(), Fmt::sentence(refusal.message()));
    EXPECT_TRUE(c.view->errorLine()->text().at(0).isUpper());
    EXPECT_TRUE(c.view->errorLine()->isVisibleTo(c.view));
    EXPECT_EQ(c.view->busyText(), QString());

    // An accepted value clears the line and reaches the profile.
    QLineEdit* notice = page->field(QStringLiteral("aviso_texto"));
    QTest::keyClicks(notice, "Pista fechada ");
    QTest::sendKeyEvent(QTest::Click, notice, Qt::Key_unknown, QStringLiteral("amanhã"), {});
    QTest::keyClick(notice, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return admin.cloud->generalNotice() &&
               admin.cloud->generalNotice()->text == QStringLiteral("Pista fechada amanhã");
    }));
    ASSERT_TRUE(waitFor([&] { return !c.console->busy(); }));
    EXPECT_EQ(c.console->error(), std::nullopt);
    settle();
    EXPECT_EQ(where(), before) << "after the notice was saved";
    cloudtest::run(AdminApi(admin.cloud.get()).saveConfig("aviso_texto", ""));
}

TEST(AdminConsole, OpeningACopyInTheAnalysisAndLeavingDeletesIt) {
    SignedIn other("piloto-copia");
    other.library.change("piloto-da-copia");
    cloudtest::run(other.cloud->syncNow());

    QTemporaryDir home;
    QTemporaryDir mirror;
    Settings settings(home.filePath("velmora.conf"));
    accounttest::SignedInStore signedIn(home.filePath("Zavora"), "admin-copia", true);
    DownloadsStore* store = signedIn.store.get();

    RootView::Options options;
    options.tab = MainTab::admin;
    options.settings = &settings;
    RootView view(*store, options);
    view.state().mirrorRoot = mirror.path();
    view.resize(1200, 760);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_EQ(view.state().tab(), MainTab::admin);
    auto* admin = qobject_cast<AdminView*>(view.currentDetail());
    ASSERT_NE(admin, nullptr);
    AccountsTable* table = admin->usersPage()->table();
    int row = -1;
    ASSERT_TRUE(waitFor([&] {
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (table->userAt(r).email == other.email) row = r;
        return row >= 0;
    }));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(row, 0)).center());
    ASSERT_EQ(admin->currentPage(), admin->detail());
    QTest::mouseClick(admin->detail()->openButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return view.state().viewing() != nullptr; }));
    const QString folder = QDir(mirror.path()).filePath(other.id());
    EXPECT_EQ(view.state().viewing()->account, other.id());
    EXPECT_EQ(view.state().tab(), MainTab::analise);
    EXPECT_TRUE(QDir(folder).exists());
    ASSERT_EQ(view.banners().size(), 1);
    NoticeBanner* banner = view.banners().first();
    EXPECT_EQ(banner->text(),
              QStringLiteral("Vendo dados de ") + other.email + QStringLiteral(" · somente leitura"));
    ASSERT_NE(banner->button(), nullptr);
    EXPECT_EQ(banner->button()->text(), QStringLiteral("Sair"));
    // The keyboard is on a control of the copy's screen or of its sessions beside it, not on the
    // bare pane.
    QTest::qWait(20);
    QWidget* focus = view.focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(view.currentDetail()->isAncestorOf(focus) ||
                view.currentSidebar()->isAncestorOf(focus))
        << focus->metaObject()->className() << " " << focus->accessibleName().toStdString();
    EXPECT_TRUE(Focus::takes(focus) && !Focus::destructive(focus))
        << focus->metaObject()->className() << " " << focus->accessibleName().toStdString();
    QTest::mouseClick(banner->button(), Qt::LeftButton);
    EXPECT_EQ(view.state().viewing(), nullptr);
    EXPECT_FALSE(QDir(folder).exists());
    QTest::qWait(20);
    EXPECT_TRUE(view.banners().isEmpty());
    // Back in the console, on the account's "Abrir na Análise".
    EXPECT_EQ(view.state().tab(), MainTab::admin);
    EXPECT_EQ(admin->currentPage(), admin->detail());
    EXPECT_EQ(view.focusWidget(), admin->detail()->openButton());
}

TEST(AdminViewing, TheSameAccountAgainKeepsItsFreshFolderAnotherRemovesTheOld) {
    QTemporaryDir home;
    QTemporaryDir mirror;
    Settings settings(home.filePath("velmora.conf"));
    DownloadsStore store(SessionStorage(home.filePath("Zavora")), DownloadsStore::Clients{});
    store.refreshOnOpen = false;
    RootView::Options options;
    options.settings = &settings;
    RootView view(store, options);
    RootState& state = view.state();
    state.mirrorRoot = mirror.path();
    const QString first = QStringLiteral("6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10");
    const QString second = QStringLiteral("7b2e1d63-8e1f-4c9b-8e72-1d3f5a8cab21");
    const QString firstFolder = QDir(mirror.path()).filePath(first);
    ASSERT_TRUE(state.startViewing(first, "a@kart.example", firstFolder));
    ASSERT_TRUE(QDir(firstFolder).exists());
    ASSERT_TRUE(state.startViewing(first, "a@kart.example", firstFolder));
    EXPECT_TRUE(QDir(firstFolder).exists());
    EXPECT_EQ(state.viewing()->account, first);
    ASSERT_TRUE(state.startViewing(second, "b@kart.example", QDir(mirror.path()).filePath(second)));
    EXPECT_FALSE(QDir(firstFolder).exists());
    state.stopViewing();
    EXPECT_FALSE(QDir(QDir(mirror.path()).filePath(second)).exists());
}

namespace {

void settleLayouts() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// An administrator's window on the administration tab, as the program shows it, 1000 × 610.
struct AdminWindow {
    QTemporaryDir home;
    Settings settings{home.filePath("velmora.conf")};
    accounttest::SignedInStore signedIn;
    std::unique_ptr<RootView> view;

    explicit AdminWindow(const QString& tag)
        : signedIn(home.filePath("Zavora"), tag, true),
          view(accounttest::smallWindow(*signedIn.store, settings, MainTab::admin)) {}
};

// The row of the accounts table showing `email` as shown (its e-mail with its tags).
QString rowText(Console& c, const QString& email) {
    const int row = c.rowOf(email);
    return row < 0 ? QString() : c.table()->model()->index(row, 0).data().toString();
}

}  // namespace

// A change made in an account's detail shows in the list and the totals at once, without
// "Atualizar"; "Usuários" in the sidebar leads back to the list.
TEST(AdminConsole, TheListAndTheTotalsFollowAChangeMadeInTheDetail) {
    SignedIn admin("admin-lista");
    admin.promote();
    SignedIn other("piloto-lista");
    Console c(*admin.cloud);
    ASSERT_TRUE(waitFor([&] { return c.rowOf(other.email) >= 0 && !c.console->busy(); }));
    UsersPage* page = c.view->usersPage();
    const QStringList before = page->boxValues();
    c.clickRow(c.rowOf(other.email));
    AccountDetail* detail = c.view->detail();
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(detail->loginButton()),
                               static_cast<QAbstractButton*>(detail->planButton())}) {
        const QString was = b->text();
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return c.view->question() != nullptr; }, 2000));
        admintest::button(c.view->question(), QStringLiteral("Confirmar"))->click();
        ASSERT_TRUE(waitFor([&] { return b->text() != was && !c.console->busy(); }));
        EXPECT_EQ(c.console->error(), std::nullopt);
    }
    // Back through the sidebar's own row of the section.
    ASSERT_EQ(c.view->currentPage(), detail);
    SidebarItem* users = c.sidebar->items().value(0);
    ASSERT_NE(users, nullptr);
    ASSERT_EQ(users->title(), QStringLiteral("Usuários"));
    QTest::mouseClick(users, Qt::LeftButton);
    ASSERT_EQ(c.view->currentPage(), page);
    EXPECT_EQ(c.view->titleText(), QStringLiteral("Usuários"));
    EXPECT_EQ(rowText(c, other.email), other.email + QStringLiteral("  · desativada"));
    EXPECT_EQ(c.table()->model()->index(c.rowOf(other.email), 1).data().toString(),
              QStringLiteral("Pro"));
    const QStringList after = page->boxValues();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].toInt(), before[1].toInt() + 1) << "Pro";
    EXPECT_EQ(after[2].toInt(), before[2].toInt() + 1) << "Desativadas";
}

// The search folds accents and case, and a search that finds nobody says so; the audit's
// account filter lists the accounts by e-mail.
TEST(AdminConsole, TheSearchFoldsAccentsAndAnEmptyResultSaysSo) {
    SignedIn admin("admin-busca");
    admin.promote();
    SignedIn other("piloto-busca");
    cloudtest::run(other.cloud->saveName(QStringLiteral("Maria Conceição")));
    Console c(*admin.cloud);
    ASSERT_TRUE(waitFor([&] { return c.rowOf(other.email) >= 0 && !c.console->busy(); }));
    UsersPage* page = c.view->usersPage();
    QTest::keyClicks(page->search()->edit(), QStringLiteral("CONCEICAO"));
    ASSERT_EQ(c.table()->model()->rowCount(), 1);
    EXPECT_EQ(c.table()->userAt(0).email, other.email);
    EXPECT_EQ(c.table()->emptyText(), QString());
    page->search()->edit()->clear();
    page->search()->edit()->setText(QStringLiteral("ninguém-com-esse-nome"));
    EXPECT_EQ(c.table()->model()->rowCount(), 0);
    EXPECT_EQ(c.table()->emptyText(),
              QStringLiteral("Nenhuma conta encontrada para “ninguém-com-esse-nome”."));

    c.console->setSection(AdminSection::audit);
    ASSERT_TRUE(waitFor([&] { return !c.console->busy(); }));
    QComboBox* picker = c.view->auditPage()->accountPicker();
    ASSERT_EQ(picker->count(), c.console->users().size() + 1);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Todas as contas"));
    QStringList emails;
    for (int i = 1; i < picker->count(); ++i) {
        emails << picker->itemText(i);
        EXPECT_EQ(picker->itemData(i, Qt::ToolTipRole).toString(), picker->itemText(i));
    }
    QStringList sorted = emails;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(emails, sorted);
}

TEST(AdminConsole, AnAccountThatNeverConfirmedItsEmailSaysSo) {
    SignedIn admin("admin-confirma");
    admin.promote();
    const QString pending = cloudtest::uniqueEmail("sem-codigo");
    CloudLogin login(Backend::shared().config(), std::make_shared<MemoryPasswordStore>());
    ASSERT_FALSE(cloudtest::run(login.createAccount(pending, cloudtest::kPassword)));
    Console c(*admin.cloud);
    ASSERT_TRUE(waitFor([&] { return c.rowOf(pending) >= 0 && !c.console->busy(); }));
    EXPECT_EQ(rowText(c, pending), pending + QStringLiteral("  · não confirmada"));
    EXPECT_EQ(rowText(c, admin.email), admin.email + QStringLiteral("  · admin"));
    c.clickRow(c.rowOf(pending));
    ASSERT_EQ(c.view->currentPage(), c.view->detail());
    EXPECT_EQ(c.view->detail()->facts().value(3),
              (QPair<QString, QString>{"Situação", "E-mail não confirmado"}));
}

// "Convidar" sends the invitation (the server's outbox has it) and the row says it was sent;
// the page's note follows the sign-up setting.
TEST(AdminConsole, AnInvitationIsSentAndTheNoteFollowsTheSignUpSetting) {
    SignedIn admin("admin-convite");
    admin.promote();
    Console c(*admin.cloud, AdminSection::invites);
    InvitesPage* page = c.view->invitesPage();
    ASSERT_TRUE(waitFor([&] { return !c.console->busy(); }));
    const QString invited = cloudtest::uniqueEmail("convidada");
    QTest::keyClicks(page->emailField(), invited);
    QTest::mouseClick(page->inviteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& [email, state] : page->rows())
            if (email == invited) return true;
        return false;
    }));
    EXPECT_EQ(c.console->error(), std::nullopt);
    EXPECT_EQ(Backend::sqlText("SELECT count(*) FROM saida_correio WHERE para = $1",
                               invited.toStdString()),
              "1");
    for (const auto& [email, state] : page->rows())
        if (email == invited) EXPECT_TRUE(state.startsWith(QStringLiteral("enviado em ")));
    // The row is on the page at once, where it can be seen, with its "Cancelar".
    settleLayouts();
    const QLabel* shown = nullptr;
    for (const QLabel* l : page->findChildren<QLabel*>())
        if (l->text() == invited && l->isVisible()) shown = l;
    ASSERT_NE(shown, nullptr);
    EXPECT_GT(shown->height(), 0);
    EXPECT_TRUE(page->rect().contains(QRect(shown->mapTo(page, QPoint(0, 0)), shown->size())));
    ASSERT_NE(page->cancelButton(invited), nullptr);
    EXPECT_TRUE(page->cancelButton(invited)->isVisible());

    EXPECT_TRUE(page->noteLabel()->text().startsWith(QStringLiteral("O cadastro está aberto")))
        << page->noteLabel()->text().toStdString();
    cloudtest::run(AdminApi(admin.cloud.get()).saveConfig("cadastro", "convite"));
    const QString byInvitation = page->noteLabel()->text();
    cloudtest::run(AdminApi(admin.cloud.get()).saveConfig("cadastro", "aberto"));
    EXPECT_EQ(byInvitation, QStringLiteral("O cadastro é só por convite: a pessoa cria a conta "
                                           "com o e-mail convidado."));
    EXPECT_TRUE(page->noteLabel()->text().startsWith(QStringLiteral("O cadastro está aberto")));
    cloudtest::run(AdminApi(admin.cloud.get()).cancelInvite(invited));
}

// Settings say in Portuguese what they take; a save says "Salvo" in room kept for it, until the
// field is edited again; a minimum version above this app's own is asked about first.
TEST(AdminConsole, SettingsSayWhatTheyTakeAndSavingSaysSo) {
    SignedIn admin("admin-ajustes");
    admin.promote();
    admin.cloud->appVersion = QStringLiteral("1.2.0");
    const std::string before = Backend::sqlText(
        "SELECT coalesce((SELECT valor FROM config WHERE chave = "
        "'versao_minima'), '')");
    Console c(*admin.cloud, AdminSection::config);
    AppSettingsPage* page = c.view->settingsPage();
    for (const auto& [key, label] : AppConfig::keys()) {
        const QString placeholder = page->field(key)->placeholderText();
        EXPECT_NE(placeholder, key);
        EXPECT_FALSE(placeholder.contains(u'_')) << placeholder.toStdString();
        EXPECT_EQ(page->savedLabel(key)->text(), QString());
    }
    EXPECT_TRUE(page->field("versao_minima")->placeholderText().contains("1.2.0"));

    QLineEdit* limit = page->field("limite_gratis_mb");
    settleLayouts();
    const auto where = [&](QWidget* w) { return QRect(w->mapTo(c.view, QPoint(0, 0)), w->size()); };
    const QRect field = where(limit);
    const QRect button = where(page->saveButton("limite_gratis_mb"));
    const QString stored = limit->text();
    limit->selectAll();
    QTest::keyClicks(limit, "2048");
    QTest::mouseClick(page->saveButton("limite_gratis_mb"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->savedLabel("limite_gratis_mb")->text() == "Salvo"; }));
    settleLayouts();
    EXPECT_EQ(where(limit), field);
    EXPECT_EQ(where(page->saveButton("limite_gratis_mb")), button);
    EXPECT_EQ(page->savedLabel("aviso_cor")->text(), QString());
    QTest::keyClicks(limit, "0");
    EXPECT_EQ(page->savedLabel("limite_gratis_mb")->text(), QString());
    cloudtest::run(AdminApi(admin.cloud.get())
                       .saveConfig("limite_gratis_mb", stored.isEmpty() ? "1024" : stored));

    // A minimum above 1.2.0: asked first; "Cancelar" saves nothing, "Confirmar" saves it.
    QLineEdit* minimum = page->field("versao_minima");
    minimum->selectAll();
    QTest::keyClicks(minimum, "9.0");
    QTest::mouseClick(page->saveButton("versao_minima"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c.view->question() != nullptr; }, 2000));
    EXPECT_TRUE(c.view->question()->text().contains(QStringLiteral("1.2.0")));
    admintest::button(c.view->question(), QStringLiteral("Cancelar"))->click();
    QTest::qWait(200);
    EXPECT_EQ(Backend::sqlText("SELECT coalesce((SELECT valor FROM config WHERE chave = "
                               "'versao_minima'), '')"),
              before);
    QTest::mouseClick(page->saveButton("versao_minima"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c.view->question() != nullptr; }, 2000));
    admintest::button(c.view->question(), QStringLiteral("Confirmar"))->click();
    ASSERT_TRUE(waitFor([&] { return page->savedLabel("versao_minima")->text() == "Salvo"; }));
    EXPECT_EQ(Backend::sqlText("SELECT valor FROM config WHERE chave = 'versao_minima'"), "9.0");
    cloudtest::run(
        AdminApi(admin.cloud.get()).saveConfig("versao_minima", QString::fromStdString(before)));
}

// An audit row's details read as "Campo: valor"; what a narrow window leaves out of the row (the
// administrator's column) is said before them in the tooltip.
TEST(AdminConsole, AuditDetailsReadAsTextAndCutCellsShowTheirWholeText) {
    SignedIn admin("admin-auditoria-com-um-endereco-bem-comprido-para-cortar");
    admin.promote();
    cloudtest::run(AdminApi(admin.cloud.get()).saveConfig("aviso_cor", "cinza"));
    Console c(*admin.cloud, AdminSection::audit);
    c.window.resize(1000, 640);
    AuditModel* model = c.view->auditPage()->model();
    int row = -1;
    ASSERT_TRUE(waitFor([&] {
        for (int r = 0; r < model->rowCount() && row < 0; ++r)
            if (model->index(r, 0).data().toString() == QStringLiteral("Mudou a configuração") &&
                model->index(r, 2).data().toString() == admin.email)
                row = r;
        return row >= 0;
    }));
    const QString detail = model->index(row, 0).data(Qt::ToolTipRole).toString();
    EXPECT_EQ(detail, QStringLiteral("Configuração: Cor do aviso (laranja, vermelho ou cinza)\n"
                                     "Valor: cinza"));
    settleLayouts();
    // The administrator's column gave way to the account's on this narrow window: the row's
    // tooltip says who, before the details.
    QTableView* table = c.view->auditPage()->table();
    ASSERT_TRUE(table->isColumnHidden(2));
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QHelpEvent help(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(table->viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Admin: ") + admin.email + QStringLiteral("\n\n") + detail);
    QToolTip::hideText();
    cloudtest::run(AdminApi(admin.cloud.get()).saveConfig("aviso_cor", ""));
}

// Saving the general notice with the pointer over the console: the banner waits until the
// pointer leaves the page, so nothing under it moves; then it takes its place above the page.
TEST(AdminConsole, TheGeneralNoticeNeverMovesThePageUnderThePointer) {
    AdminWindow w("admin-aviso");
    accounttest::SignedInStore& signedIn = w.signedIn;
    CloudSync* cloud = signedIn.cloud();
    RootView& view = *w.view;
    view.state().setAdminSection(AdminSection::config);
    auto* admin = qobject_cast<AdminView*>(view.currentDetail());
    ASSERT_NE(admin, nullptr);
    AppSettingsPage* page = admin->settingsPage();
    ASSERT_TRUE(waitFor([&] { return admin->currentPage() == page; }));
    settleLayouts();
    ASSERT_TRUE(view.banners().isEmpty());
    QLineEdit* notice = page->field("aviso_texto");
    const auto where = [&](QWidget* w) { return w->mapTo(&view, QPoint(0, 0)); };
    const QPoint field = where(notice);
    const QPoint button = where(page->saveButton("aviso_texto"));
    // The pointer comes onto the page and rests on "Salvar".
    QWidget* detailColumn = admin->parentWidget()->parentWidget();  // the page's stack's column
    const QPointF onSave = page->saveButton("aviso_texto")->mapTo(detailColumn, QPointF(5, 5));
    QEnterEvent enter(onSave, detailColumn->mapTo(&view, onSave),
                      detailColumn->mapToGlobal(onSave));
    QCoreApplication::sendEvent(detailColumn, &enter);
    QTest::keyClicks(notice, "Pista fechada ");
    QTest::sendKeyEvent(QTest::Click, notice, Qt::Key_unknown, QStringLiteral("amanhã"), {});
    QTest::mouseClick(page->saveButton("aviso_texto"), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(
        waitFor([&] { return cloud->generalNotice().has_value() && !admin->console().busy(); }));
    settleLayouts();
    EXPECT_TRUE(view.banners().isEmpty());
    EXPECT_EQ(where(notice), field);
    EXPECT_EQ(where(page->saveButton("aviso_texto")), button);
    EXPECT_EQ(page->savedLabel("aviso_texto")->text(), QStringLiteral("Salvo"));

    // The pointer goes to the sidebar: the notice shows above the page.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(detailColumn, &leave);
    ASSERT_TRUE(waitFor([&] { return view.banners().size() == 1; }, 2000));
    EXPECT_EQ(view.banners().first()->text(), QStringLiteral("Pista fechada amanhã"));

    // A profile read where there was none (a window opening, a sign-in) shows the notice at once,
    // even with the pointer on the page: the page is only just there.
    cloudtest::run(cloud->signOut());
    ASSERT_TRUE(waitFor([&] { return view.banners().isEmpty(); }, 2000));
    QCoreApplication::sendEvent(detailColumn, &enter);
    ASSERT_FALSE(cloud->profile().has_value());
    cloudtest::run(cloud->signIn(signedIn.email, cloudtest::kPassword));
    ASSERT_TRUE(cloud->profile().has_value());
    EXPECT_TRUE(waitFor([&] { return view.banners().size() == 1; }, 2000));
    Backend::sql("DELETE FROM config WHERE chave = 'aviso_texto'");
}

// An account made administrator while the program runs gets the administration tab at the next
// read of its profile (a sync), without a restart.
TEST(AdminConsole, APromotedAccountSeesTheConsoleAfterTheNextProfileRead) {
    QTemporaryDir home;
    Settings settings(home.filePath("velmora.conf"));
    accounttest::SignedInStore signedIn(home.filePath("Zavora"), "promovida");
    CloudSync* cloud = signedIn.cloud();
    const QString email = signedIn.email;
    RootView::Options options;
    options.settings = &settings;
    RootView view(*signedIn.store, options);
    view.resize(1000, 610);
    view.show();
    const auto hasAdminTab = [&] {
        for (const RailButton* b : view.rail()->buttons())
            if (b->tab() == MainTab::admin) return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return cloud->profile().has_value(); }));
    EXPECT_FALSE(hasAdminTab());
    Backend::promote(email.toStdString());
    cloudtest::run(cloud->syncNow());
    EXPECT_TRUE(waitFor(hasAdminTab, 5000));
}

namespace {

// Whether `w` has the keyboard of its window (the application's once the window is active) and
// can take it safely: shown, enabled, not a destructive control.
void expectSafeFocusOn(QWidget* w, const char* where) {
    QWidget* focus = w->window()->focusWidget();
    ASSERT_NE(focus, nullptr) << where << ": nothing has the focus";
    EXPECT_EQ(focus, w) << where << ": the focus is on " << focus->metaObject()->className() << " "
                        << focus->accessibleName().toStdString();
    EXPECT_TRUE(focus->isVisible()) << where;
    EXPECT_FALSE(Focus::destructive(focus)) << where;
}

}  // namespace

// An account opened by mouse has the keyboard on its own "Abrir na Análise", never on the
// "Tornar admin" of the account shown before (a Space would have changed the new account's
// role); the list shown again has the keyboard on the table and the account just seen as its
// current row, even after a change read the accounts again.
TEST(AdminConsole, TheKeyboardFollowsTheAccountOpenedAndTheListKeepsTheAccountJustSeen) {
    SignedIn admin("admin-foco");
    admin.promote();
    SignedIn first("piloto-foco-a");
    SignedIn second("piloto-foco-b");
    Console c(*admin.cloud);
    QApplication::setActiveWindow(&c.window);
    ASSERT_TRUE(waitFor([&] { return c.rowOf(first.email) >= 0 && c.rowOf(second.email) >= 0; }));
    AccountDetail* detail = c.view->detail();

    c.clickRow(c.rowOf(first.email));
    ASSERT_EQ(c.view->currentPage(), detail);
    expectSafeFocusOn(detail->openButton(), "the first account opened");
    // The keyboard goes to "Tornar admin"; a change ("Tornar Pro") reads the accounts again.
    detail->roleButton()->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(detail->planButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c.view->question() != nullptr; }, 2000));
    admintest::button(c.view->question(), QStringLiteral("Confirmar"))->click();
    ASSERT_TRUE(waitFor([&] { return detail->planButton()->text() == "Voltar para Grátis"; }));
    ASSERT_TRUE(waitFor([&] { return !c.console->busy(); }));
    detail->roleButton()->setFocus(Qt::TabFocusReason);

    // Back by keyboard: the table, its current row the account just seen.
    detail->backButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(detail->backButton(), Qt::Key_Space);
    ASSERT_EQ(c.view->currentPage(), c.view->usersPage());
    expectSafeFocusOn(c.table(), "back on the list");
    ASSERT_TRUE(c.table()->currentIndex().isValid());
    EXPECT_EQ(c.table()->userAt(c.table()->currentIndex().row()).email, first.email);

    // Into the first again by keyboard, "Tornar admin" focused, back by mouse, and the second
    // account opened by mouse.
    QTest::keyClick(c.table(), Qt::Key_Return);
    ASSERT_EQ(c.view->currentPage(), detail);
    detail->roleButton()->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(detail->backButton(), Qt::LeftButton);
    ASSERT_EQ(c.view->currentPage(), c.view->usersPage());
    c.clickRow(c.rowOf(second.email));
    ASSERT_EQ(c.view->currentPage(), detail);
    EXPECT_EQ(c.console->selected()->email, second.email);
    EXPECT_TRUE(detail->openButton()->isEnabled()) << c.console->busy().value_or("").toStdString();
    expectSafeFocusOn(detail->openButton(), "the second account opened by mouse");
    cloudtest::run(AdminApi(admin.cloud.get()).setPlan(first.id(), "gratis", std::nullopt));
}

// Two settings saved one after the other: only the last says "Salvo". Every label stands
// against its field.
TEST(AdminConsole, OneSalvoAtATimeAndTheLabelsStandByTheirFields) {
    SignedIn admin("admin-salvo");
    admin.promote();
    Console c(*admin.cloud, AdminSection::config);
    c.window.resize(1000, 610);
    AppSettingsPage* page = c.view->settingsPage();
    ASSERT_TRUE(waitFor([&] { return c.view->currentPage() == page; }));
    settleLayouts();
    for (const auto& [key, title] : AppConfig::keys()) {
        const QLabel* label = nullptr;
        for (const QLabel* l : page->findChildren<QLabel*>())
            if (l->text() == title) label = l;
        ASSERT_NE(label, nullptr) << title.toStdString();
        QLineEdit* field = page->field(key);
        // The end of the label's text, in the page.
        const QRect text = label->contentsRect();
        const int lineWidth = std::min(
            text.width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
        const int end = label->alignment() & Qt::AlignRight
                            ? label->mapTo(page, text.topRight()).x()
                            : label->mapTo(page, text.topLeft()).x() + lineWidth;
        const int gap = field->mapTo(page, QPoint(0, 0)).x() - end;
        EXPECT_LE(gap, 16) << title.toStdString();
        EXPECT_GE(gap, 0) << title.toStdString();
        // Whole, on as many lines as it wraps to.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << title.toStdString();
    }

    const QString texts[] = {QStringLiteral("Pista fechada"), QStringLiteral("laranja")};
    const char* keys[] = {"aviso_texto", "aviso_cor"};
    for (int i = 0; i < 2; ++i) {
        QLineEdit* field = page->field(keys[i]);
        field->selectAll();
        QTest::keyClicks(field, texts[i]);
        QTest::mouseClick(page->saveButton(keys[i]), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return page->savedLabel(keys[i])->text() == "Salvo"; }));
    }
    int marks = 0;
    for (const auto& [key, title] : AppConfig::keys())
        marks += page->savedLabel(key)->text() == QStringLiteral("Salvo");
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(page->savedLabel("aviso_texto")->text(), QString());
    cloudtest::run(AdminApi(admin.cloud.get()).saveConfig("aviso_texto", ""));
    cloudtest::run(AdminApi(admin.cloud.get()).saveConfig("aviso_cor", ""));
}

// The pointer resting on a row of the accounts after something covered the window a moment (the
// widgets under it got their Leave then, and no Enter since, the pointer never moved): a notice
// another administrator saved, arriving with the next profile read, leaves the row under the
// pointer where it was; it shows once the pointer goes.
TEST(AdminConsole, ANoticeArrivingNeverMovesTheRowUnderARestingPointer) {
    SignedIn other("admin-outro");
    other.promote();
    SignedIn drivers[] = {SignedIn("piloto-repouso-a"), SignedIn("piloto-repouso-b")};
    AdminWindow w("admin-repouso");
    CloudSync* cloud = w.signedIn.cloud();
    RootView& view = *w.view;
    QApplication::setActiveWindow(&view);
    auto* admin = qobject_cast<AdminView*>(view.currentDetail());
    ASSERT_NE(admin, nullptr);
    AccountsTable* table = admin->usersPage()->table();
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() >= 4 && !admin->console().busy(); }));
    settleLayouts();
    ASSERT_TRUE(view.banners().isEmpty());
    // The fourth row's middle, in the screen's coordinates; the pointer comes to rest there.
    const QPoint point =
        table->viewport()->mapToGlobal(table->visualRect(table->model()->index(3, 0)).center());
    const auto rowUnder = [&] {
        return table->indexAt(table->viewport()->mapFromGlobal(point)).row();
    };
    QCursor::setPos(point);
    settleLayouts();
    ASSERT_EQ(rowUnder(), 3);
    const QString email = table->userAt(3).email;
    // Something covered the window a moment (a dialog, a menu, another program's window): the
    // column under the pointer got its Leave; the pointer did not move, so no Enter followed.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(admin->parentWidget()->parentWidget(), &leave);
    settleLayouts();

    cloudtest::run(AdminApi(other.cloud.get()).saveConfig("aviso_texto", "Servidor em manutenção"));
    cloudtest::run(cloud->loadProfile());
    ASSERT_TRUE(cloud->generalNotice().has_value());
    settleLayouts();
    EXPECT_TRUE(view.banners().isEmpty());
    EXPECT_EQ(rowUnder(), 3);
    EXPECT_EQ(table->userAt(rowUnder()).email, email);

    // The pointer goes to the sidebar: the notice shows above the page.
    QCursor::setPos(view.currentSidebar()->mapToGlobal(QPoint(20, 200)));
    EXPECT_TRUE(waitFor([&] { return view.banners().size() == 1; }, 2000));
    QCursor::setPos(QPoint(0, 0));
    cloudtest::run(AdminApi(other.cloud.get()).saveConfig("aviso_texto", ""));
}

namespace {

// The texts of `table` that its shown columns cut: "row, column: text".
QStringList cutTexts(QTableView* table, const QSet<int>& figureColumns) {
    QStringList out;
    const int inset = 2 * ResizableHeader::textInset + ResizableHeader::trailingSpace;
    for (int c = 0; c < table->model()->columnCount(); ++c) {
        if (table->isColumnHidden(c)) continue;
        const QFontMetrics metrics(figureColumns.contains(c) ? Fonts::mono(Fonts::body)
                                                             : Fonts::sans(Fonts::body));
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            const QString text = table->model()->index(r, c).data().toString();
            if (metrics.horizontalAdvance(text) + inset > table->columnWidth(c))
                out << QString::number(r) + u',' + QString::number(c) + QStringLiteral(": ") +
                           text;
        }
    }
    return out;
}

}  // namespace

// On the smallest window (1000 × 640) every account's e-mail with its tags, and every e-mail of
// the audit, is whole: the columns that matter least give way first.
TEST(AdminConsole, AtTheSmallestWindowTheAccountsAndTheAuditShowTheirTextsWhole) {
    SignedIn disabled("piloto-desativado-com-nome-longo");
    AdminWindow w("admin-larguras-da-janela-pequena");
    auto* admin = qobject_cast<AdminView*>(w.view->currentDetail());
    ASSERT_NE(admin, nullptr);
    cloudtest::run(AdminApi(w.signedIn.cloud()).setDisabled(disabled.id(), true));
    admin->console().refresh();
    AccountsTable* table = admin->usersPage()->table();
    ASSERT_TRUE(waitFor([&] {
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (table->userAt(r).disabled && table->userAt(r).email == disabled.email) return true;
        return false;
    }));
    settleLayouts();
    // Every e-mail that can be whole beside the plan is; an address longer than that gives way in
    // its middle, its tags always whole.
    const int room = table->viewport()->width() - table->columnWidth(1);
    const int inset = 2 * ResizableHeader::textInset + ResizableHeader::trailingSpace;
    const QFontMetrics body(Fonts::sans(Fonts::body));
    QStringList cut = cutTexts(table, {2, 3});
    cut.removeIf([&](const QString& line) {
        const QString text = line.section(QStringLiteral(": "), 1);
        return line.section(u',', 1, 1).startsWith(u'0') &&
               body.horizontalAdvance(text) + inset > room;
    });
    EXPECT_EQ(cut, QStringList());
    for (int r = 0; r < table->model()->rowCount(); ++r) {
        const QString tags =
            AdminRules::splitTags(table->model()->index(r, 0).data().toString()).second;
        EXPECT_LE(body.horizontalAdvance(tags) + inset, table->columnWidth(0)) << r;
    }

    w.view->state().setAdminSection(AdminSection::audit);
    AuditPage* audit = admin->auditPage();
    ASSERT_TRUE(waitFor([&] { return audit->model()->rowCount() > 0 && !admin->console().busy(); }));
    settleLayouts();
    EXPECT_EQ(cutTexts(audit->table(), {}), QStringList());
    cloudtest::run(AdminApi(w.signedIn.cloud()).setDisabled(disabled.id(), false));
}

// An invitation sent by another administrator while the list shows is on it as soon as the
// window comes back to the front, without opening another section.
TEST(AdminConsole, TheInvitationsAreReadAgainWhenTheWindowComesBack) {
    SignedIn admin("admin-convites-frescos");
    admin.promote();
    SignedIn other("admin-convites-outro");
    other.promote();
    Console c(*admin.cloud, AdminSection::invites);
    QApplication::setActiveWindow(&c.window);
    InvitesPage* page = c.view->invitesPage();
    ASSERT_TRUE(waitFor([&] { return c.view->currentPage() == page && !c.console->busy(); }));
    const QString invited = cloudtest::uniqueEmail("convidada-por-outro");
    cloudtest::run(AdminApi(other.cloud.get()).invite(invited));
    const auto listed = [&] {
        for (const auto& [email, state] : page->rows())
            if (email == invited) return true;
        return false;
    };
    // Another window in front, then this one again.
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    QApplication::setActiveWindow(&c.window);
    EXPECT_TRUE(waitFor(listed, 5000));
    EXPECT_EQ(c.view->currentPage(), page);
    cloudtest::run(AdminApi(admin.cloud.get()).cancelInvite(invited));
}
