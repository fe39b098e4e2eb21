// The account section through its real widgets, against velmora-servidor on a throwaway cluster:
// the rows without a login; signing out sends the waiting changes first, and asks before leaving
// when they cannot be sent; deleting the account needs its e-mail typed; the name and the
// password change round trip.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "SignedIn.h"
#include "ZavoraUI/account/AccountRows.h"
#include "ZavoraUI/account/PanelPieces.h"
#include "ZavoraUI/account/SignedInRows.h"
#include "ZavoraUI/database/HeaderBox.h"
#include "ZavoraUI/kit/Pill.h"
#include "cloud/CloudLogin.h"

using namespace zavora;
using accounttest::SignedIn;
using cloudtest::Backend;
using cloudtest::waitFor;

namespace {

qint64 recordsOnServer(const QString& email) {
    return std::stoll(Backend::sqlText(
        "SELECT count(*) FROM registros WHERE conta = (SELECT id FROM contas WHERE email = $1)",
        email.toStdString()));
}

QPushButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

}  // namespace

TEST(AccountRowsWithoutLogin, EachStateHasItsOneRow) {
    AccountRows demo(nullptr);
    ASSERT_TRUE(demo.single());
    EXPECT_EQ(demo.single()->title(), QStringLiteral("Conta"));
    EXPECT_EQ(demo.single()->detail(), QStringLiteral("Indisponível no modo demonstração."));

    cloudtest::Library library;
    CloudSync off(library.bank, library.root(), std::nullopt,
                  std::make_shared<MemoryPasswordStore>());
    AccountRows noCloud(&off);
    ASSERT_TRUE(noCloud.single());
    EXPECT_EQ(noCloud.single()->title(), QStringLiteral("Nuvem"));
    EXPECT_EQ(noCloud.single()->detail(), AccountRules::Text::noCloud);
    bool onlyHere = false;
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
    ASSERT_TRUE(waitFor([&] { return a.cloud->profile().has_value(); }));
    EXPECT_EQ(s->accountRow()->title(), a.email);
    EXPECT_EQ(s->planPill()->text(), QStringLiteral("Grátis"));
    EXPECT_FALSE(s->adminPill()->isVisibleTo(s));
    EXPECT_TRUE(s->usageRow()->detail().startsWith(QStringLiteral("0 registros e 0 arquivos")))
        << s->usageRow()->detail();
    EXPECT_EQ(s->nameLabel()->text(), QStringLiteral("—"));
}

TEST(AccountFlows, SigningOutWithUnsentChangesSendsThemFirst) {
    SignedIn a("sair-envia");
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
    EXPECT_TRUE(s->busy());
    EXPECT_FALSE(s->leaveButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !cloud->session().has_value(); }));
    EXPECT_EQ(recordsOnServer(a.email), 2);
    EXPECT_EQ(cloud->pending(), 0);
    EXPECT_EQ(rows.kind(), AccountRules::Rows::signedOut);
}

TEST(AccountFlows, ChangesThatCannotBeSentAreAskedAbout) {
    std::unique_ptr<Backend> own = Backend::start();
    SignedIn a("sair-pergunta", own->config());
    a.cloud.reset();
    a.library.change("piloto-1");
    auto cloud = a.driver();
    own.reset();  // the server is gone: nothing can go up
    ASSERT_EQ(cloud->pending(), 1);

    AccountRows rows(cloud.get());
    rows.show();
    SignedInRows* s = rows.signedIn();
    ASSERT_NE(s, nullptr);
    QTest::mouseClick(s->leaveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return s->leaveQuestion() != nullptr; }, 60000));
    QMessageBox* question = s->leaveQuestion();
    EXPECT_EQ(question->text(),
              QStringLiteral("Há 1 mudança que ainda não subiu. Sair mesmo assim?"));
    EXPECT_FALSE(s->busy());
    // "Ficar" keeps the login.
    button(question, QStringLiteral("Ficar"))->click();
    QTest::qWait(50);
    EXPECT_TRUE(cloud->session().has_value());
    // Asked again, "Sair mesmo assim" leaves; the change stays on this computer.
    QTest::mouseClick(s->leaveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return s->leaveQuestion() != nullptr; }, 60000));
    button(s->leaveQuestion(), QStringLiteral("Sair mesmo assim"))->click();
    ASSERT_TRUE(waitFor([&] { return !cloud->session().has_value(); }));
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
    EXPECT_EQ(s->typedEmailEdit()->placeholderText(), a.email);
    EXPECT_FALSE(s->deleteForeverButton()->isEnabled());
    QTest::keyClicks(s->typedEmailEdit(), "outra@kart.example");
    EXPECT_FALSE(s->deleteForeverButton()->isEnabled());
    s->typedEmailEdit()->clear();
    const QString typed = QStringLiteral("  ") + a.email.toUpper() + QStringLiteral("\t");
    QTest::keyClicks(s->typedEmailEdit(), typed);
    ASSERT_TRUE(s->deleteForeverButton()->isEnabled());
    QTest::mouseClick(s->deleteForeverButton(), Qt::LeftButton);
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rows));
    SignedInRows* s = rows.signedIn();
    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(s->deleting());
    QTest::keyClicks(s->typedEmailEdit(), a.email);
    QTest::keyClick(s->typedEmailEdit(), Qt::Key_Escape);
    EXPECT_FALSE(s->deleting());
    EXPECT_TRUE(a.cloud->session().has_value());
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
    column->addStretch(1);
    host.resize(640, 1200);
    host.show();
    SignedInRows* s = rows->signedIn();
    ASSERT_NE(s, nullptr);
    const auto settle = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    };
    settle();
    QWidget* deleteRow = s->deleteButton()->parentWidget();
    const int rowHeight = s->accountRow()->height();
    EXPECT_EQ(deleteRow->height(), rowHeight);
    EXPECT_EQ(s->passwordRow()->height(), rowHeight);

    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    settle();
    const QWidget* panel = s->typedEmailEdit()->parentWidget();
    EXPECT_GT(panel->height(), rowHeight);
    EXPECT_TRUE(s->deleteForeverButton()->isVisibleTo(&host));
    s->cancelDeleting();
    settle();
    EXPECT_EQ(deleteRow->height(), rowHeight);
}

TEST(AccountFlows, TheNameIsSavedAndShown) {
    SignedIn a("nome");
    AccountRows rows(a.cloud.get());
    rows.show();
    SignedInRows* s = rows.signedIn();
    QTest::mouseClick(s->nameButton(), Qt::LeftButton);
    ASSERT_TRUE(s->editing());
    QTest::keyClicks(s->nameEdit(), "<b>Ana</b> Souza");
    QTest::keyClick(s->nameEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !s->editing(); }));
    EXPECT_EQ(s->nameLabel()->text(), QStringLiteral("<b>Ana</b> Souza"));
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
    QTest::keyClicks(s->passwordEdit(), "curta1");
    EXPECT_FALSE(s->savePasswordButton()->isEnabled());
    s->passwordEdit()->clear();
    QTest::keyClicks(s->passwordEdit(), "senhanova123");
    ASSERT_TRUE(s->savePasswordButton()->isEnabled());
    QTest::keyClick(s->passwordEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !s->changingPassword(); }));
    EXPECT_EQ(s->passwordRow()->detail(), AccountRules::Text::passwordChanged);
    EXPECT_EQ(s->error(), std::nullopt);
    // The new password signs in.
    CloudLogin login(a.config, std::make_shared<MemoryPasswordStore>());
    EXPECT_NO_THROW(cloudtest::run(login.signIn(a.email, "senhanova123")));
}
