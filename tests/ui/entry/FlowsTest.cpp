// The sign-in flows through the real card, the gate and the window's content, against
// velmora-servidor on a throwaway cluster: the right password opens the application on a new
// data folder (with the welcome overlay of a new account), a wrong password shows the error line,
// a code from the server's outbox signs in, and a session the server ends returns to the sign-in
// screen with its notice and nothing stored. A name typed at sign-up is the account's even when
// the keychain refuses the login.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "Accounts.h"
#include "Backend.h"
#include "ZavoraUI/entry/EntryScreen.h"
#include "ZavoraUI/entry/WelcomeScreen.h"
#include "ZavoraUI/kit/Banner.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/nav/OnlineWatch.h"
#include "ZavoraUI/shell/AppGate.h"
#include "ZavoraUI/shell/GateView.h"
#include "ZavoraUI/shell/RootView.h"
#include "cloud/CloudError.h"
#include "cloud/CloudLogin.h"
#include "cloud/CloudSync.h"
#include "cloud/SystemSignals.h"
#include "downloads/DownloadsStore.h"
#include "support/MemoryPasswordStore.h"
#include "support/Settings.h"

using namespace zavora;
using cloudtest::Backend;
using cloudtest::kPassword;

namespace {

template <class T>
bool finish(QCoro::Task<T> task) {
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
        }
        done = true;
    };
    auto w = wrapper();
    return QTest::qWaitFor([&] { return done; }, 30000);
}

// A confirmed account on the stand-in; the session that confirmed it is dropped.
QString newAccount(const QString& tag) {
    const QString email = cloudtest::uniqueEmail(tag);
    CloudLogin maker(Backend::shared().config(), std::make_shared<MemoryPasswordStore>());
    finish(maker.createAccount(email, kPassword));
    finish(maker.confirm(email, cloudtest::codeFor(email), CodeKind::signUp));
    return email;
}

struct Window {
    QTemporaryDir home;
    Settings settings{home.filePath("velmora.conf")};
    CloudConfig config = Backend::shared().config();
    std::shared_ptr<MemoryPasswordStore> secrets = std::make_shared<MemoryPasswordStore>();
    CloudLogin login{config, secrets};
    std::unique_ptr<AppGate> gate;
    std::unique_ptr<GateView> view;

    Window() {
        const CloudConfig cfg = config;
        auto keys = secrets;
        gate = std::make_unique<AppGate>(
            home.filePath("Documents/Zavora"), login, [cfg, keys](const QString& root) {
                auto store = std::make_unique<DownloadsStore>(SessionStorage(root),
                                                              DownloadsStore::Clients{});
                store->refreshOnOpen = false;
                if (CloudSync* cloud = store->cloud()) {
                    cloud->setWatchers({std::make_shared<FakeNetworkReachability>(),
                                        std::make_shared<FakeWakeSignal>(),
                                        std::make_shared<FakeActivationSignal>()});
                    cloud->use(keys, cfg);
                    cloud->start();
                }
                return store;
            });
        GateView::Options options;
        options.settings = &settings;
        options.network = OnlineWatch::Source::manual;
        view = std::make_unique<GateView>(*gate, options);
        view->resize(1200, 760);
        view->show();
        QApplication::setActiveWindow(view.get());
    }
    ~Window() {
        view.reset();
        gate.reset();
        QTest::qWait(20);
    }
    EntryCard* card() const { return view->entry() ? view->entry()->card() : nullptr; }
    // Signs in by password and waits for the application and its login; its sync driver.
    CloudSync* signedIn(const QString& email) {
        signIn(email, kPassword);
        if (!QTest::qWaitFor([&] { return gate->showsApp(); }, 30000)) return nullptr;
        CloudSync* cloud = gate->store()->cloud();
        if (!cloud || !QTest::qWaitFor([&] { return cloud->session().has_value(); }, 30000))
            return nullptr;
        return cloud;
    }
    // The keyboard is in the e-mail field of a card just shown (the window's focus, which it has
    // again once active): an address typed lands there, and the password typed after a Tab lands
    // in the password field, hidden.
    void expectTypingInTheEmail() {
        QTest::qWait(20);
        ASSERT_NE(card(), nullptr);
        EXPECT_EQ(view->focusWidget(), card()->emailEdit());
        QApplication::setActiveWindow(view.get());
        ASSERT_EQ(QApplication::focusWidget(), card()->emailEdit());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ana@kart.example"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("senha123"));
        EXPECT_EQ(card()->emailEdit()->text(), QStringLiteral("ana@kart.example"));
        EXPECT_EQ(card()->passwordEdit()->text(), QStringLiteral("senha123"));
        EXPECT_EQ(card()->passwordEdit()->echoMode(), QLineEdit::Password);
    }
    void signIn(const QString& email, const QString& password) {
        ASSERT_NE(card(), nullptr);
        QTest::keyClicks(card()->emailEdit(), email);
        QTest::keyClicks(card()->passwordEdit(), password);
        ASSERT_TRUE(card()->mainButton()->isEnabled());
        QTest::mouseClick(card()->mainButton(), Qt::LeftButton);
    }
};

}  // namespace

TEST(SignInFlows, TheRightPasswordOpensTheAppOnTheAccountsNewDataFolder) {
    const QString email = newAccount("senha-certa");
    Window w;
    ASSERT_FALSE(w.gate->showsApp());
    w.signIn(email, kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.gate->showsApp(); }, 30000));
    const QString root = w.gate->store()->storage().root();
    EXPECT_TRUE(QDir(root).exists());
    EXPECT_TRUE(QDir(root).exists("banco"));
    EXPECT_NE(w.view->root(), nullptr);
    EXPECT_EQ(w.view->entry(), nullptr);
    EXPECT_TRUE(w.secrets->get(w.config.base()).has_value());
    // A new account: the welcome overlay covers the window until "Começar a usar".
    ASSERT_NE(w.view->welcome(), nullptr);
    EXPECT_TRUE(w.gate->welcome());
    QTest::mouseClick(w.view->welcome()->button(), Qt::LeftButton);
    EXPECT_FALSE(w.gate->welcome());
    QTest::qWait(10);
    EXPECT_EQ(w.view->welcome(), nullptr);
}

// "Começar a usar" pressed from the keyboard leaves the keyboard in the screen the welcome
// uncovers (its pane, whose first control the next Tab reaches), not on the rail's sidebar toggle.
TEST(SignInFlows, TheWelcomeClosedByKeyboardLeavesTheFocusInTheScreen) {
    const QString email = newAccount("boas-vindas-teclado");
    Window w;
    w.signIn(email, kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.gate->showsApp(); }, 30000));
    ASSERT_NE(w.view->welcome(), nullptr);
    QApplication::setActiveWindow(w.view.get());
    MainButton* start = w.view->welcome()->button();
    start->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), start);
    QTest::keyClick(start, Qt::Key_Space);
    ASSERT_FALSE(w.gate->welcome());
    QTest::qWait(10);
    QWidget* screen = w.view->root() ? w.view->root()->currentDetail() : nullptr;
    ASSERT_NE(screen, nullptr);
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && (focus == screen || screen->isAncestorOf(focus)))
        << (focus ? focus->metaObject()->className() : "none") << " "
        << (focus ? focus->accessibleName().toStdString() : "");
}

TEST(SignInFlows, AnEmptyAccountsWelcomeStopsSearchingOnceTheFirstSyncHasEnded) {
    const QString email = newAccount("conta-vazia");
    Window w;
    w.signIn(email, kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.gate->showsApp(); }, 30000));
    ASSERT_NE(w.view->welcome(), nullptr);
    CloudSync* cloud = w.gate->store()->cloud();
    ASSERT_NE(cloud, nullptr);
    // The first sync of an account with no sessions ends with nothing to bring.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return cloud->state().kind == CloudSyncState::Kind::idle && cloud->lastSync(); },
        30000));
    QTest::qWait(10);
    WelcomeScreen* welcome = w.view->welcome();
    ASSERT_NE(welcome, nullptr);  // it does not close by itself
    EXPECT_NE(welcome->lineLabel()->text(), QStringLiteral("Buscando suas sessões na nuvem…"));
    EXPECT_EQ(welcome->lineLabel()->text(),
              QStringLiteral("Sua conta ainda não tem sessões na nuvem."));
    EXPECT_DOUBLE_EQ(welcome->progress().ring, 1.0);
    EXPECT_FALSE(welcome->hintLabel()->isVisible());
}

TEST(SignInFlows, AWrongPasswordShowsTheErrorLineAndStaysOnSignIn) {
    const QString email = newAccount("senha-errada");
    Window w;
    w.signIn(email, QStringLiteral("nao-e-esta-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.card()->error().has_value(); }, 30000));
    EXPECT_FALSE(w.card()->busy());
    EXPECT_TRUE(w.card()->errorLabel()->isVisible());
    EXPECT_FALSE(w.card()->errorLabel()->text().isEmpty());
    EXPECT_FALSE(w.gate->showsApp());
    EXPECT_FALSE(w.secrets->get(w.config.base()).has_value());
    EXPECT_EQ(w.card()->step(), EntryStep::signIn);
}

TEST(SignInFlows, ACodeFromTheOutboxSignsIn) {
    const QString email = newAccount("codigo");
    cloudtest::ageCodes(email);
    Window w;
    QTest::keyClicks(w.card()->emailEdit(), email);
    w.card()->linkButtons()[0]->click();  // "Entrar com código por e-mail"
    ASSERT_EQ(w.card()->step(), EntryStep::codeEmail);
    QTest::mouseClick(w.card()->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.card()->step() == EntryStep::codeDigits; }, 30000))
        << w.card()->error().value_or("").toStdString();
    EXPECT_EQ(w.card()->resendSeconds(), 60);
    const QString code = cloudtest::codeFor(email);
    ASSERT_EQ(code.size(), 6);
    QTest::keyClicks(w.card()->codeBoxes()->entry(), code);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.gate->showsApp(); }, 30000))
        << w.card()->error().value_or("").toStdString();
    EXPECT_TRUE(QDir(w.gate->store()->storage().root()).exists());
}

TEST(SignInFlows, ASessionTheServerEndsReturnsToSignInWithItsNoticeAndNothingStored) {
    const QString email = newAccount("sessao-perdida");
    Window w;
    CloudSync* cloud = w.signedIn(email);
    ASSERT_NE(cloud, nullptr);
    const QString account = cloud->session()->userID;
    QPointer<DownloadsStore> dropped = w.gate->store();
    Backend::sql("UPDATE sessoes SET encerrada = true WHERE conta = $1::uuid",
                 account.toStdString());
    cloud->syncNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.gate->showsApp(); }, 30000));
    EXPECT_EQ(w.gate->notice(), CloudLogin::sessionEnded);
    ASSERT_NE(w.card(), nullptr);
    EXPECT_TRUE(w.card()->noticeBanner()->isVisible());
    EXPECT_EQ(w.card()->noticeBanner()->text(), CloudLogin::sessionEnded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.secrets->get(w.config.base()); }, 10000));
    EXPECT_FALSE(w.login.session());
    EXPECT_FALSE(w.gate->welcome());
    // The dropped store is deleted from the event loop, after the views let go of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dropped.isNull(); }, 5000));
}

TEST(SignInFlows, DeletingTheAccountReturnsToSignInSayingItWasDeleted) {
    const QString email = newAccount("excluida");
    Window w;
    CloudSync* cloud = w.signedIn(email);
    ASSERT_NE(cloud, nullptr);
    ASSERT_TRUE(finish(cloud->deleteAccount(email)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.gate->showsApp(); }, 30000));
    EXPECT_EQ(w.gate->notice(), CloudSync::deletedNotice);
    ASSERT_NE(w.card(), nullptr);
    EXPECT_TRUE(w.card()->noticeBanner()->isVisible());
    EXPECT_EQ(w.card()->noticeBanner()->text(),
              QStringLiteral("Conta excluída. Os dados deste computador continuam aqui."));
    w.expectTypingInTheEmail();
}

// After "Sair" the sign-in card has the keyboard in its e-mail field: what is typed next goes
// there, and the password after a Tab into the hidden password field.
TEST(SignInFlows, SigningOutLeavesTheKeyboardInTheEmailField) {
    const QString email = newAccount("sair-teclado");
    Window w;
    CloudSync* cloud = w.signedIn(email);
    ASSERT_NE(cloud, nullptr);
    bool out = false;
    auto leaving = [&]() -> QCoro::Task<> {
        co_await cloud->signOut();
        out = true;
    }();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.gate->showsApp() && w.card(); }, 30000));
    w.expectTypingInTheEmail();
    QTest::qWaitFor([&] { return out; }, 10000);
}

// The keychain refuses the login the e-mailed code confirms: the card says so in its error line,
// and the name typed at sign-up is the account's all the same, for the next sign-in to show.
TEST(SignInFlows, ANameTypedAtSignUpOutlivesAKeychainThatRefusesTheLogin) {
    auto keyring = std::make_unique<cloudtest::FakeKeyring>();
    keyring->failWrites = true;
    auto secrets =
        std::make_shared<KeychainPasswordStore>(CloudLogin::keychainService, std::move(keyring));
    CloudLogin login(Backend::shared().config(), secrets);
    OnlineWatch net{OnlineWatch::Source::manual};
    QWidget window;
    EntryCard::Options o;
    o.step = EntryStep::create;
    auto* card = new EntryCard(login, net, o, &window);
    window.show();

    const QString email = cloudtest::uniqueEmail("nome-chaveiro");
    card->nameEdit()->setText(QStringLiteral("Ana Piloto Ávila"));
    card->emailEdit()->setText(email);
    card->passwordEdit()->setText(kPassword);
    card->termsBox()->setChecked(true);
    ASSERT_TRUE(card->canGo());
    card->go();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !card->busy() && card->step() == EntryStep::confirmSignUp; }, 30000));

    card->codeBoxes()->setCode(cloudtest::codeFor(email));
    if (!card->busy()) card->go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->busy() && card->error().has_value(); }, 30000));
    EXPECT_EQ(card->error(), CloudText::loginNotKept);
    EXPECT_FALSE(login.session().has_value());
    EXPECT_EQ(Backend::sqlText("SELECT nome FROM contas WHERE email = $1", email.toStdString()),
              "Ana Piloto Ávila");
}
