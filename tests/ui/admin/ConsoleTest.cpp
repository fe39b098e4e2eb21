// The administration console through its real widgets, against velmora-servidor on a throwaway
// cluster: behind the gate no administrator call reaches the server (its request log); enrolling
// the authenticator and typing its code (computed here, RFC 6238) opens the console, and neither
// the secret nor the enrolment answer reaches a log; "Tornar Pro" flips its label after the
// question and the audit log shows the change; a value the server refuses is shown; "Abrir na
// Análise" opens the copy in the window and "Sair" deletes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <mutex>

#include "../account/SignedIn.h"
#include "Support.h"
#include "ZavoraUI/account/PanelPieces.h"
#include "ZavoraUI/admin/AccountDetail.h"
#include "ZavoraUI/admin/AdminPages.h"
#include "ZavoraUI/admin/QRCode.h"
#include "ZavoraUI/admin/SecondFactorPage.h"
#include "ZavoraUI/database/HeaderBox.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/shell/MainTab.h"
#include "ZavoraUI/shell/Panes.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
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
    cloudtest::Fakes fakes;
    auto store = std::make_unique<DownloadsStore>(SessionStorage(home.filePath("Zavora")),
                                                  DownloadsStore::Clients{});
    store->refreshOnOpen = false;
    CloudSync* cloud = store->cloud();
    ASSERT_NE(cloud, nullptr);
    cloud->setWatchers(fakes.watchers());
    cloud->use(std::make_shared<MemoryPasswordStore>(), Backend::shared().config());
    const QString email = cloudtest::uniqueEmail("admin-copia");
    EXPECT_FALSE(cloudtest::run(cloud->createAccount(email, cloudtest::kPassword)));
    cloudtest::run(cloud->confirm(email, cloudtest::codeFor(email), CodeKind::signUp));
    Backend::promote(email.toStdString());
    const TotpEnrollment e = cloudtest::run(cloud->enrollTotp("Velmora"));
    cloudtest::run(cloud->verifyTotp(
        e.factorID, QString::fromStdString(Backend::totp(e.secret.toStdString()))));

    RootView::Options options;
    options.tab = MainTab::admin;
    options.settings = &settings;
    RootView view(*store, options);
    view.state().mirrorRoot = mirror.path();
    view.resize(1200, 760);
    view.show();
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
    QTest::mouseClick(banner->button(), Qt::LeftButton);
    EXPECT_EQ(view.state().viewing(), nullptr);
    EXPECT_FALSE(QDir(folder).exists());
    QTest::qWait(20);
    EXPECT_TRUE(view.banners().isEmpty());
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
