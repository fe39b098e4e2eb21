// The account section through its real widgets, against velmora-servidor on a throwaway cluster:
// the rows without a login; signing out sends the waiting changes first, and asks before leaving
// when they cannot be sent; deleting the account needs its e-mail typed; the name and the
// password change round trip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Driver.h"
#include "SignedIn.h"
#include "ZavoraUI/account/AccountRows.h"
#include "ZavoraUI/account/SecondStepPrompt.h"
#include "ZavoraUI/account/SignedInRows.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/kit/Pill.h"
#include "ZavoraUI/shell/ConfigPage.h"
#include "ZavoraUI/shell/RootView.h"
#include "cloud/CloudLogin.h"
#include "downloads/DownloadsStore.h"
#include "support/Settings.h"

using namespace zavora;
using accounttest::SignedIn;
using cloudtest::Backend;
using cloudtest::waitFor;

namespace {

// count(*) gives one row whatever it finds, so an address without an account reads as 0 and not as
// a missing value.
qint64 recordsOnServer(const QString& email) {
    return std::stoll(Backend::sqlText(
        "SELECT count(*) FROM registros WHERE conta = (SELECT id FROM contas WHERE email = $1)",
        email.toStdString()));
}

// Picks the button by its whole label as shown, and gives null when no button of the box has that
// text.
QPushButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

}  // namespace

TEST(AccountRowsWithoutLogin, EachStateHasItsOneRow) {
    // The three states differ in what AccountRows is handed: no sync object at all, a sync object
    // without a backend configuration, and one with a configuration but no login.
    AccountRows demo(nullptr);
    ASSERT_TRUE(demo.single());
    EXPECT_EQ(demo.single()->title(), QStringLiteral("Conta"));
    EXPECT_EQ(demo.single()->detail(), QStringLiteral("Indisponível no modo demonstração."));

    cloudtest::Library library;
    // The missing configuration (std::nullopt) is what makes this the state without a cloud; the
    // password store in memory keeps the test away from a real keyring.
    CloudSync off(library.bank, library.root(), std::nullopt,
                  std::make_shared<MemoryPasswordStore>());
    AccountRows noCloud(&off);
    ASSERT_TRUE(noCloud.single());
    EXPECT_EQ(noCloud.single()->title(), QStringLiteral("Nuvem"));
    EXPECT_EQ(noCloud.single()->detail(), AccountRules::Text::noCloud);
    bool onlyHere = false;
    // The tag is looked for among all the labels inside the row, and one match is enough, so its
    // place in the row is free to change.
    for (const ToneLabel* l : noCloud.single()->findChildren<ToneLabel*>())
        onlyHere |= l->text() == QStringLiteral("só neste computador");
    EXPECT_TRUE(onlyHere);

    CloudSync signedOut(library.bank, library.root(), Backend::shared().config(),
                        std::make_shared<MemoryPasswordStore>());
    AccountRows none(&signedOut);
    ASSERT_TRUE(none.single());
    EXPECT_EQ(none.kind(), AccountRules::Rows::signedOut);
    EXPECT_EQ(none.single()->detail(),
              QStringLiteral("Sem login. Feche esta janela e entre de novo."));
    EXPECT_EQ(none.signedIn(), nullptr);
}

TEST(AccountFlows, TheSignedInRowsShowThePlanUsageAndName) {
    SignedIn a("linhas");
    AccountRows rows(a.cloud.get());
    rows.show();
    SignedInRows* s = rows.signedIn();
    ASSERT_NE(s, nullptr);
    // The profile comes from the backend after the rows are already on screen, so the texts below
    // can be checked only once it is there.
    ASSERT_TRUE(waitFor([&] { return a.cloud->profile().has_value(); }));
    EXPECT_EQ(s->accountRow()->title(), a.email);
    EXPECT_EQ(s->planPill()->text(), QStringLiteral("Grátis"));
    // isVisibleTo asks whether the pill would show whenever the rows do, so the answer does not
    // hang on the state of the window.
    EXPECT_FALSE(s->adminPill()->isVisibleTo(s));
    EXPECT_TRUE(s->usageRow()->detail().startsWith(QStringLiteral("0 registros e 0 arquivos")))
        << s->usageRow()->detail();
    // A new account has no name yet, which the row shows as a dash and not as an empty label.
    EXPECT_EQ(s->nameLabel()->text(), QStringLiteral("—"));
}

TEST(AccountFlows, SigningOutWithUnsentChangesSendsThemFirst) {
    SignedIn a("sair-envia");
    // The sync object goes before the changes are made, so that it cannot send them early. The
    // driver made afterwards must find both waiting, and the server must still hold none;
    // otherwise the counts after the click would prove nothing.
    a.cloud.reset();
    a.library.change("piloto-1");
    a.library.change("piloto-2");
    auto cloud = a.driver();
    ASSERT_EQ(cloud->pending(), 2);
    ASSERT_EQ(recordsOnServer(a.email), 0);

    AccountRows rows(cloud.get());
    rows.show();
    SignedInRows* s = rows.signedIn();
    ASSERT_NE(s, nullptr);
    QTest::mouseClick(s->leaveButton(), Qt::LeftButton);
    // Checked straight after the click, with no wait in between: the rows must be locked from the
    // start of the sending, or a second click could begin another sign-out.
    EXPECT_TRUE(s->busy());
    EXPECT_FALSE(s->leaveButton()->isEnabled());
    // The end of the session marks the end of the whole sequence. By then both records must be on
    // the server, which shows that the sending came before the sign-out.
    ASSERT_TRUE(waitFor([&] { return !cloud->session().has_value(); }));
    EXPECT_EQ(recordsOnServer(a.email), 2);
    EXPECT_EQ(cloud->pending(), 0);
    EXPECT_EQ(rows.kind(), AccountRules::Rows::signedOut);
}

TEST(AccountFlows, ChangesThatCannotBeSentAreAskedAbout) {
    // This test stops its server halfway, so it starts one of its own and leaves the shared one
    // running for the other tests.
    std::unique_ptr<Backend> own = Backend::start();
    SignedIn a("sair-pergunta", own->config());
    a.cloud.reset();
    a.library.change("piloto-1");
    // The driver is made while the server still answers, and the server goes only afterwards: the
    // test is about a login that loses its backend, not about one that never had it.
    auto cloud = a.driver();
    own.reset();  // the server is gone: nothing can go up
    ASSERT_EQ(cloud->pending(), 1);

    AccountRows rows(cloud.get());
    rows.show();
    SignedInRows* s = rows.signedIn();
    ASSERT_NE(s, nullptr);
    QTest::mouseClick(s->leaveButton(), Qt::LeftButton);
    // The question comes only after the attempt to send has failed, which can take much longer
    // than an ordinary answer, hence the limit of 60000 ms.
    ASSERT_TRUE(waitFor([&] { return s->leaveQuestion() != nullptr; }, 60000));
    QMessageBox* question = s->leaveQuestion();
    EXPECT_EQ(question->text(),
              QStringLiteral("Há 1 mudança que ainda não subiu. Sair mesmo assim?"));
    // While the question is open the rows are no longer busy, although the login is still there
    // and nothing has been decided.
    EXPECT_FALSE(s->busy());
    // "Ficar" keeps the login.
    button(question, QStringLiteral("Ficar"))->click();
    // There is no event to wait for when nothing should happen, so the event loop gets 50 ms in
    // which a mistaken sign-out would show itself.
    QTest::qWait(50);
    EXPECT_TRUE(cloud->session().has_value());
    // Asked again, "Sair mesmo assim" leaves; the change stays on this computer.
    QTest::mouseClick(s->leaveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return s->leaveQuestion() != nullptr; }, 60000));
    button(s->leaveQuestion(), QStringLiteral("Sair mesmo assim"))->click();
    ASSERT_TRUE(waitFor([&] { return !cloud->session().has_value(); }));
    // Leaving without sending must not throw the change away: it still counts as pending after the
    // session has ended.
    EXPECT_EQ(cloud->pending(), 1);
}

TEST(AccountFlows, DeletingTheAccountNeedsItsEmailTyped) {
    SignedIn a("excluir");
    AccountRows rows(a.cloud.get());
    rows.show();
    SignedInRows* s = rows.signedIn();
    ASSERT_NE(s, nullptr);
    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(s->deleting());
    // The address to type is shown as the placeholder, so the user can copy it by eye while the
    // field is empty.
    EXPECT_EQ(s->typedEmailEdit()->placeholderText(), a.email);
    EXPECT_FALSE(s->deleteForeverButton()->isEnabled());
    // A well-formed address of somebody else must not unlock the button: what counts is that it is
    // this account's.
    QTest::keyClicks(s->typedEmailEdit(), "outra@kart.example");
    EXPECT_FALSE(s->deleteForeverButton()->isEnabled());
    s->typedEmailEdit()->clear();
    // The same address in capitals and with two spaces in front must still count as a match, so
    // the comparison has to ignore case and surrounding blanks.
    const QString typed = QStringLiteral("  ") + a.email.toUpper() + QStringLiteral("\t");
    QTest::keyClicks(s->typedEmailEdit(), typed);
    ASSERT_TRUE(s->deleteForeverButton()->isEnabled());
    QTest::mouseClick(s->deleteForeverButton(), Qt::LeftButton);
    // The session ends on this computer once the deletion has gone through; the query below then
    // checks the server's side, where the account's row must be gone too.
    ASSERT_TRUE(waitFor([&] { return !a.cloud->session().has_value(); }));
    EXPECT_EQ(a.cloud->notice(), CloudSync::deletedNotice);
    EXPECT_EQ(Backend::sqlText("SELECT count(*) FROM contas WHERE email = $1",
                               a.email.toLower().toStdString()),
              "0");
    EXPECT_EQ(rows.kind(), AccountRules::Rows::signedOut);
}

TEST(AccountFlows, CancellingTheDeletionClosesThePanelAndSendsNothing) {
    SignedIn a("excluir-nao");
    AccountRows rows(a.cloud.get());
    rows.show();
    rows.activateWindow();  // Escape is a shortcut of the window
    // Qt gives a shortcut only to the active window, so without this wait the Escape below could
    // be lost and the test would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rows));
    SignedInRows* s = rows.signedIn();
    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(s->deleting());
    // The right address is typed in full first, so that Escape is tried at the moment when the
    // deletion is one click away.
    QTest::keyClicks(s->typedEmailEdit(), a.email);
    QTest::keyClick(s->typedEmailEdit(), Qt::Key_Escape);
    EXPECT_FALSE(s->deleting());
    EXPECT_TRUE(a.cloud->session().has_value());
    // The account's row is counted on the server as well, since a session that is still there
    // would not by itself show that no deletion was sent.
    EXPECT_EQ(Backend::sqlText("SELECT count(*) FROM contas WHERE email = $1",
                               a.email.toLower().toStdString()),
              "1");
}

TEST(AccountFlows, AClosedPanelTakesNoMoreRoomThanItsRow) {
    // The deletion and password rows each share a stack with their panel; closed, the row is as
    // tall as any other one-line row (the account's), however tall the hidden panel would be.
    SignedIn a("linhas-altura");
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto* rows = new AccountRows(a.cloud.get(), &host);
    column->addWidget(rows);
    // The stretch takes up the rest of the 1200 px, so the rows get the height they ask for and
    // are not pulled taller by the window.
    column->addStretch(1);
    host.resize(640, 1200);
    host.show();
    SignedInRows* s = rows->signedIn();
    ASSERT_NE(s, nullptr);
    // Layout changes are posted as events. Delivering the LayoutRequest events and then the others
    // makes the sizes current before they are read.
    const auto settle = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    };
    settle();
    // The row and the panel have no accessor here, so each is reached as the parent of a widget
    // inside it: the delete button for the row, the e-mail field for the panel. Moving either
    // widget into a nested container would change what is measured.
    QWidget* deleteRow = s->deleteButton()->parentWidget();
    const int rowHeight = s->accountRow()->height();
    EXPECT_EQ(deleteRow->height(), rowHeight);
    EXPECT_EQ(s->passwordRow()->height(), rowHeight);

    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    settle();
    const QWidget* panel = s->typedEmailEdit()->parentWidget();
    // The open panel has to be taller than the row; if it were not, the equal heights measured
    // before and after would say nothing about a hidden panel.
    EXPECT_GT(panel->height(), rowHeight);
    EXPECT_TRUE(s->deleteForeverButton()->isVisibleTo(&host));
    s->cancelDeleting();
    settle();
    // The height is measured again after closing, because a stack that grew for its panel could
    // keep that height even with the row back in front.
    EXPECT_EQ(deleteRow->height(), rowHeight);
}

// The settings page as it opens on the smallest window (1000 × 640 less the menu bar), signed in,
// with the deletion panel open: the page scrolls (the wheel too), every text keeps the lines it
// needs and the e-mail field lies above the panel's buttons.
TEST(AccountFlows, OnTheSmallestWindowTheAccountPageScrollsAndNothingIsCutOrCovered) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("velmora.conf"));
    // The section is stored before the window is built, so that the settings page finds it on
    // opening and comes up on the account.
    settings.setValue(ConfigSections::storageKey, QStringLiteral("account"));
    DownloadsStore store(SessionStorage(dir.filePath("Área de Trabalho/Zavora")),
                         DownloadsStore::Clients{});
    store.refreshOnOpen = false;
    CloudSync* cloud = store.cloud();
    ASSERT_NE(cloud, nullptr);
    cloudtest::Fakes fakes;
    // The watchers are replaced before use() hands over the password store and the configuration,
    // so the sync works with the fakes from the moment it has a backend.
    cloud->setWatchers(fakes.watchers());
    cloud->use(std::make_shared<MemoryPasswordStore>(), Backend::shared().config());
    const QString email = cloudtest::uniqueEmail("janela-pequena");
    // createAccount is expected to return false for a new address: the code sent by e-mail still
    // has to be confirmed, and the session is checked only after that.
    EXPECT_FALSE(cloudtest::run(cloud->createAccount(email, cloudtest::kPassword)));
    cloudtest::run(cloud->confirm(email, cloudtest::codeFor(email), CodeKind::signUp));
    ASSERT_TRUE(cloud->session().has_value());

    RootView::Options options;
    options.tab = MainTab::config;
    options.settings = &settings;
    RootView view(store, options);
    // 610 is the 640 px of the smallest window less 30 px for the menu bar.
    view.resize(1000, 610);
    view.show();
    const auto settle = [] {
        // One pass is not enough with nested layouts: a child that changes its size posts a new
        // LayoutRequest for the layout around it, so three rounds let the change travel outwards
        // to the scroll area.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    };
    settle();
    auto* page = qobject_cast<ConfigView*>(view.currentDetail());
    ASSERT_NE(page, nullptr);
    auto* rows = page->findChild<AccountRows*>();
    ASSERT_NE(rows, nullptr);
    SignedInRows* s = rows->signedIn();
    ASSERT_NE(s, nullptr);
    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(s->deleting());
    settle();

    // Every wrapped text of the rows has the height its lines need at its width.
    int wrapped = 0;
    for (const QLabel* l : s->findChildren<QLabel*>()) {
        // Hidden labels have no meaningful geometry, labels without wrapping have no height that
        // depends on their width, and empty ones have nothing to cut.
        if (!l->isVisibleTo(page) || !l->wordWrap() || l->text().isEmpty()) continue;
        // Counts the labels really checked, so that the loop cannot pass merely because it found
        // none.
        ++wrapped;
        EXPECT_GE(l->height(), l->heightForWidth(l->width()))
            << l->text().toStdString() << " at " << l->width() << " px";
    }
    EXPECT_GE(wrapped, 2);  // at least the leave row's detail and the panel's explanation
    // The e-mail field lies wholly above the buttons, which lie inside the panel.
    const auto onPage = [&](const QWidget* w) {
        return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
    };
    const QRect field = onPage(s->typedEmailEdit());
    const QRect eraseButton = onPage(s->deleteForeverButton());
    EXPECT_LE(field.bottom(), eraseButton.top())
        << "field " << field.bottom() << " button " << eraseButton.top();
    const QWidget* panel = s->typedEmailEdit()->parentWidget();
    EXPECT_TRUE(onPage(panel).contains(eraseButton));

    // The page is taller than the window: it scrolls, by the wheel too, down to the buttons.
    auto* scroll = page->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // Opening the panel may already have scrolled the page, so it goes back to the top and the
    // wheel has to do the whole way.
    scroll->verticalScrollBar()->setValue(0);
    QWidget* viewport = scroll->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    // An angle of -120 is one notch of a common wheel, downwards. Twenty notches are meant to be
    // more than the page needs, and the bar stops at its maximum, which the next check expects
    // exactly.
    for (int i = 0; i < 20; ++i) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
    // The viewport stays put while its content moves, so its rectangle on the page is the part
    // that can be seen; the button's mapped position already includes the scrolling.
    const QRect shown(viewport->mapTo(page, QPoint(0, 0)), viewport->size());
    EXPECT_TRUE(shown.contains(onPage(s->deleteForeverButton()))) << "the button in view";
}

TEST(AccountFlows, TheNameIsSavedAndShown) {
    SignedIn a("nome");
    AccountRows rows(a.cloud.get());
    rows.show();
    SignedInRows* s = rows.signedIn();
    QTest::mouseClick(s->nameButton(), Qt::LeftButton);
    ASSERT_TRUE(s->editing());
    // The name holds markup on purpose: it must come back letter by letter, tags included.
    QTest::keyClicks(s->nameEdit(), "<b>Ana</b> Souza");
    QTest::keyClick(s->nameEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !s->editing(); }));
    EXPECT_EQ(s->nameLabel()->text(), QStringLiteral("<b>Ana</b> Souza"));
    // With the default automatic format QLabel would take the tags for rich text and show the name
    // in bold, so the format is checked as well as the text.
    EXPECT_EQ(s->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(s->error(), std::nullopt);
}

TEST(AccountFlows, ANewPasswordNeedsTheRulesAndIsAcknowledged) {
    SignedIn a("senha");
    AccountRows rows(a.cloud.get());
    rows.show();
    SignedInRows* s = rows.signedIn();
    QTest::mouseClick(s->passwordButton(), Qt::LeftButton);
    ASSERT_TRUE(s->changingPassword());
    EXPECT_EQ(s->passwordEdit()->echoMode(), QLineEdit::Password);
    // A password that breaks the rules keeps the save button off, so it cannot be sent from there.
    QTest::keyClicks(s->passwordEdit(), "curta1");
    EXPECT_FALSE(s->savePasswordButton()->isEnabled());
    // The field is emptied first, because keyClicks adds to what is there and the two attempts
    // would run together.
    s->passwordEdit()->clear();
    QTest::keyClicks(s->passwordEdit(), "senhanova123");
    ASSERT_TRUE(s->savePasswordButton()->isEnabled());
    // The first part looked at the button; here Return saves instead, so both ways of saving
    // depend on the same rules.
    QTest::keyClick(s->passwordEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !s->changingPassword(); }));
    EXPECT_EQ(s->passwordRow()->detail(), AccountRules::Text::passwordChanged);
    EXPECT_EQ(s->error(), std::nullopt);
    // The new password signs in.
    CloudLogin login(a.config, std::make_shared<MemoryPasswordStore>());
    EXPECT_NO_THROW(cloudtest::run(login.signIn(a.email, "senhanova123")));
}

namespace {

// The whole of `w` lies in the visible part of the page's scroll area.
bool inView(QWidget* page, QWidget* w) {
    auto* scroll = page->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    // Without a scroll area there is no visible part to speak of, and false makes the calling test
    // fail instead of passing by accident.
    if (!scroll) return false;
    const QRect shown(scroll->viewport()->mapTo(page, QPoint(0, 0)), scroll->viewport()->size());
    return shown.contains(QRect(w->mapTo(page, QPoint(0, 0)), w->size()));
}

// The settings page on its account section, signed in, on the smallest window.
struct SmallSettings {
    // The directory is declared first and so destroyed last, after the settings and the store that
    // keep their files in it.
    QTemporaryDir dir;
    Settings settings{dir.filePath("velmora.conf")};
    accounttest::SignedInStore signedIn{dir.filePath("Zavora"), "janela-curta"};
    std::unique_ptr<RootView> view;

    SmallSettings() {
        // This must come before the window is built, since the page reads its section when it
        // opens.
        settings.setValue(ConfigSections::storageKey, QStringLiteral("account"));
        view = accounttest::smallWindow(*signedIn.store, settings, MainTab::config);
        // QApplication::focusWidget() answers for the active window only, so the tests that ask
        // where the keyboard is need this window to be active.
        QApplication::setActiveWindow(view.get());
        settle();
    }
    // The window goes first, while the store and the settings it was built on are still alive.
    // Declaring view last gives the same order, and the reset keeps it if the members are ever
    // moved.
    ~SmallSettings() { view.reset(); }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }
    // Null when the window shows another page; rows() passes that on as null, which a test must
    // check before using the result.
    ConfigView* page() const { return qobject_cast<ConfigView*>(view->currentDetail()); }
    SignedInRows* rows() const {
        auto* r = page() ? page()->findChild<AccountRows*>() : nullptr;
        return r ? r->signedIn() : nullptr;
    }
};

}  // namespace

// On the smallest window the deletion panel opens below the page's fold: the page scrolls to it
// and the keyboard is in its e-mail field.
TEST(AccountFlows, TheDeletionFormScrollsIntoViewWithTheKeyboardInIt) {
    SmallSettings w;
    SignedInRows* s = w.rows();
    ASSERT_NE(s, nullptr);
    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(s->deleting());
    // Scrolling follows the new layout, so each try settles the layout before it looks. The field
    // and the button must be in view together: scrolling just far enough for the field would not
    // do.
    ASSERT_TRUE(waitFor(
        [&] {
            SmallSettings::settle();
            return inView(w.page(), s->typedEmailEdit()) &&
                   inView(w.page(), s->deleteForeverButton());
        },
        2000));
    EXPECT_EQ(QApplication::focusWidget(), s->typedEmailEdit());
}

namespace {

// An account with an authenticator enrolled and verified, signed in again by password only (the
// login has not passed the second step); the authenticator's last code may be used again.
QString withAuthenticator(SignedIn& a) {
    const TotpEnrollment e = cloudtest::run(a.cloud->enrollTotp("Velmora"));
    cloudtest::run(a.cloud->verifyTotp(
        e.factorID, QString::fromStdString(Backend::totp(e.secret.toStdString()))));
    cloudtest::run(a.cloud->signIn(a.email, cloudtest::kPassword));
    EXPECT_TRUE(a.cloud->profile() && !a.cloud->profile()->secondFactor.value_or(false));
    // The server remembers the last 30-second step whose code was used and refuses it a second
    // time. Setting it back to 0 lets a test use the current code at once instead of waiting for
    // the next step.
    Backend::sql("UPDATE fatores SET ultimo_passo = 0 WHERE conta = $1::uuid",
                 a.id().toStdString());
    return e.secret;
}

QString codeOf(const QString& secret) {
    return QString::fromStdString(Backend::totp(secret.toStdString()));
}

// Gives a code that differs from the right one in every case: 123456 turns into 000000, and 000000
// itself into 111111.
QString wrong(const QString& code) {
    return code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
}

}  // namespace

TEST(AccountFlows, TheSecondStepRowSaysWhetherItIsOn) {
    SignedIn a("etapa-linha");
    {
        // These rows live in a block of their own and are gone before the authenticator is
        // enrolled, so the second part shows what newly built rows find out, not an update of the
        // old ones.
        AccountRows rows(a.cloud.get());
        rows.show();
        SignedInRows* s = rows.signedIn();
        // The state is unknown until the backend has answered, and reading it sooner would test
        // the waiting text.
        ASSERT_TRUE(waitFor([&] { return s->secondStep() != AccountRules::SecondStep::unknown; }));
        EXPECT_EQ(s->secondStep(), AccountRules::SecondStep::off);
        EXPECT_EQ(s->secondStepRow()->title(), QStringLiteral("Segunda etapa de login"));
        EXPECT_TRUE(s->secondStepRow()->detail().startsWith(QStringLiteral("Desligada")));
    }
    withAuthenticator(a);
    AccountRows rows(a.cloud.get());
    rows.show();
    SignedInRows* s = rows.signedIn();
    ASSERT_TRUE(waitFor([&] { return s->secondStep() != AccountRules::SecondStep::unknown; }));
    EXPECT_EQ(s->secondStep(), AccountRules::SecondStep::on);
    EXPECT_TRUE(s->secondStepRow()->detail().startsWith(QStringLiteral("Ligada")));
}

// With an authenticator enrolled and a password sign-in, the backend keeps a new password
// behind the second step: the panel asks the code in place (a wrong one is said on the prompt),
// then saves the password; no status of the backend reaches the screen.
TEST(AccountFlows, ANewPasswordBehindTheSecondStepAsksTheCodeInPlace) {
    SignedIn a("etapa-senha");
    const QString secret = withAuthenticator(a);
    AccountRows rows(a.cloud.get());
    rows.show();
    QApplication::setActiveWindow(&rows);
    SignedInRows* s = rows.signedIn();
    QTest::mouseClick(s->passwordButton(), Qt::LeftButton);
    QTest::keyClicks(s->passwordEdit(), "senhanova456");
    QTest::mouseClick(s->savePasswordButton(), Qt::LeftButton);
    // Both conditions are needed: the question for the code is ready for typing only when the
    // refused attempt has finished and the rows are no longer busy.
    ASSERT_TRUE(waitFor([&] { return s->askingCode() && !s->busy(); }));
    // Needing the code is a step on the way and not a failure, so no error may show and the
    // password panel must stay open behind the prompt.
    EXPECT_EQ(s->error(), std::nullopt);
    EXPECT_TRUE(s->changingPassword());
    ASSERT_TRUE(s->passwordPrompt()->isVisibleTo(s));
    EXPECT_EQ(QApplication::focusWidget(), s->passwordPrompt()->entry());

    // No button is pressed after the code: the sixth digit sends it, for the wrong code here as
    // for the right one below.
    QTest::keyClicks(s->passwordPrompt()->entry(), wrong(codeOf(secret)));
    ASSERT_TRUE(waitFor([&] { return s->passwordPrompt()->errorLine()->isVisibleTo(s); }));
    EXPECT_TRUE(s->askingCode());
    // The refusal must be put in words for the user, so the number of the HTTP status may not
    // appear in the line.
    EXPECT_FALSE(s->passwordPrompt()->errorLine()->text().contains(QStringLiteral("403")));
    EXPECT_TRUE(s->changingPassword());

    // The boxes are emptied before the right code is typed, so that digits left from the wrong one
    // cannot mix with it.
    s->passwordPrompt()->codeBoxes()->setCode(QString());
    QTest::keyClicks(s->passwordPrompt()->entry(), codeOf(secret));
    // The password is not typed or saved again: the accepted code alone must carry the waiting
    // change through, after which the panel closes.
    ASSERT_TRUE(waitFor([&] { return !s->changingPassword(); }));
    EXPECT_EQ(s->error(), std::nullopt);
    EXPECT_FALSE(s->askingCode());
    EXPECT_EQ(s->passwordRow()->detail(), AccountRules::Text::passwordChanged);
    // The session itself has now passed the second step, unlike the one withAuthenticator left
    // behind.
    EXPECT_TRUE(a.cloud->profile() && a.cloud->profile()->secondFactor.value_or(false));
    CloudLogin login(a.config, std::make_shared<MemoryPasswordStore>());
    EXPECT_NO_THROW(cloudtest::run(login.signIn(a.email, "senhanova456")));
}

TEST(AccountFlows, DeletingBehindTheSecondStepAsksTheCodeInPlace) {
    SignedIn a("etapa-excluir");
    const QString secret = withAuthenticator(a);
    AccountRows rows(a.cloud.get());
    rows.show();
    QApplication::setActiveWindow(&rows);
    SignedInRows* s = rows.signedIn();
    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    QTest::keyClicks(s->typedEmailEdit(), a.email);
    QTest::mouseClick(s->deleteForeverButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return s->askingCode() && !s->busy(); }));
    // The refusal for lack of a code must lead to the prompt, with neither the general error nor
    // the panel's own error line showing.
    EXPECT_EQ(s->error(), std::nullopt);
    EXPECT_FALSE(s->deleteError()->isVisibleTo(s));
    ASSERT_TRUE(s->deletePrompt()->isVisibleTo(s));
    EXPECT_EQ(QApplication::focusWidget(), s->deletePrompt()->entry());
    // Cancelling drops the question; asked again, the code lets the deletion through.
    s->cancelDeleting();
    EXPECT_FALSE(s->askingCode());
    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    // The whole address is typed again, so the match works only if closing the panel has emptied
    // the field.
    QTest::keyClicks(s->typedEmailEdit(), a.email);
    QTest::mouseClick(s->deleteForeverButton(), Qt::LeftButton);
    // The question must come up a second time: cancelling may not leave the rows believing that
    // the code was already asked or given.
    ASSERT_TRUE(waitFor([&] { return s->askingCode() && !s->busy(); }));
    QPointer<SignedInRows> guard(s);
    QTest::keyClicks(s->deletePrompt()->entry(), codeOf(secret));
    // From here on only the cloud object and the server are read, as the end of the session
    // replaces the signed-in rows.
    ASSERT_TRUE(waitFor([&] { return !a.cloud->session().has_value(); }));
    EXPECT_EQ(a.cloud->notice(), CloudSync::deletedNotice);
    EXPECT_EQ(Backend::sqlText("SELECT count(*) FROM contas WHERE email = $1",
                               a.email.toLower().toStdString()),
              "0");
}
