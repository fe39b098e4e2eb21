// What the stand-in cannot do, against a scripted peer on loopback: an account that cannot be
// read back after a confirmed change (the call fails, or its answer is not an account) keeps the
// detail as it was and shows the error, so no button ever works on an empty account; a row the
// backend sent without an id cannot be opened as a copy ("conta inválida"), and nothing is asked
// of the backend for it; a failed read keeps the rows already shown.
#include <gtest/gtest.h>

#include "Driver.h"
#include "Support.h"
#include "ZavoraUI/admin/AccountDetail.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/PanelPieces.h"

using namespace zavora;
using admintest::Console;
using cloudtest::PeerAnswer;
using cloudtest::PeerRequest;
using cloudtest::ScriptedPeer;
using cloudtest::waitFor;

namespace {

// Must stay equal to the "usuario" of the first row in kUsers, since expectUnchanged compares the
// selected account's id with it.
const QString kAna = QStringLiteral("6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10");

const QByteArray kProfile =
    R"({"papel":"admin","plano":"pro","registros":0,"arquivos":0,"bytes":0,)"
    R"("segunda_etapa":true,"config":{}})";

// The second row has no "usuario" at all, yet it still counts as a row: the list holds two, and
// its e-mail is the only way to find it.
const QByteArray kUsers =
    R"([{"usuario":"6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10","email":"ana@kart.example",)"
    R"("nome":"Ana","plano":"gratis","papel":"usuario"},)"
    R"({"email":"sem-id@kart.example","plano":"gratis"}])";

// The backend of an administrator past the second step; `readBack` answers "admin_usuario".
struct Peer {
    // Empty until a test sets it. The handler checks it before the call because calling an empty
    // std::function throws, so without a script the request falls through to idleBackend.
    std::function<PeerAnswer()> readBack;
    std::function<PeerAnswer()> users = [] { return PeerAnswer::json(200, kUsers); };
    // The order of the prefixes matters: "admin_usuarios" also starts with "admin_usuario", so the
    // list has to be matched first or it would get the read-back's answer. The lambda looks up
    // `users` and `readBack` through `this` at each request, which lets a test swap them while the
    // peer is running.
    ScriptedPeer peer{[this](const PeerRequest& r) -> PeerAnswer {
        if (r.path.startsWith("/rest/v1/rpc/meu_perfil")) return PeerAnswer::json(200, kProfile);
        if (r.path.startsWith("/rest/v1/rpc/admin_usuarios")) return users();
        // The change itself succeeds, so whatever error follows can only come from reading the
        // account back.
        if (r.path.startsWith("/rest/v1/rpc/admin_definir_plano"))
            return PeerAnswer::json(200, "{}");
        if (r.path.startsWith("/rest/v1/rpc/admin_usuario") && readBack) return readBack();
        return cloudtest::idleBackend(r);
    }};
    cloudtest::Library library;
    std::shared_ptr<MemoryPasswordStore> secrets = std::make_shared<MemoryPasswordStore>();
    // Declared last, so it is destroyed first, while the peer, the library and the password store
    // it was built with still exist.
    std::unique_ptr<CloudSync> cloud;

    // The session goes into the store under the config's base address before CloudSync is built on
    // that store, and the profile is loaded before any console is made.
    Peer() {
        const CloudConfig config{QUrl(peer.base()), QStringLiteral("chave")};
        secrets->set(cloudtest::sessionText(), config.base());
        cloud = std::make_unique<CloudSync>(library.bank, library.root(), config, secrets);
        cloudtest::run(cloud->loadProfile());
    }
};

// The list arrives asynchronously, so the row is waited for before the click. A failed ASSERT here
// leaves only this helper, not the test that called it.
void openAna(Console& c) {
    ASSERT_TRUE(waitFor([&] { return c.rowOf(QStringLiteral("ana@kart.example")) >= 0; }));
    c.clickRow(c.rowOf(QStringLiteral("ana@kart.example")));
    ASSERT_EQ(c.view->currentPage(), c.view->detail());
}

// Fits only scripts whose read-back fails: it waits for an error to appear, and then for the
// console to be idle, so the checks that follow see a settled state.
void confirmPlan(Console& c) {
    QTest::mouseClick(c.view->detail()->planButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c.view->question() != nullptr; }, 2000));
    admintest::button(c.view->question(), QStringLiteral("Confirmar"))->click();
    ASSERT_TRUE(waitFor([&] { return c.console->error().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return !c.console->busy(); }));
}

// The backend accepted the plan change, but the detail still says "Grátis" and offers "Tornar
// Pro": the screen follows what was read back, not what was asked for.
void expectUnchanged(Console& c) {
    ASSERT_TRUE(c.console->selected());
    EXPECT_EQ(c.console->selected()->id, kAna);
    EXPECT_EQ(c.console->selected()->email, QStringLiteral("ana@kart.example"));
    EXPECT_EQ(c.view->titleText(), QStringLiteral("ana@kart.example"));
    AccountDetail* detail = c.view->detail();
    EXPECT_EQ(detail->facts().value(0), (QPair<QString, QString>{"Nome", "Ana"}));
    EXPECT_EQ(detail->facts().value(1), (QPair<QString, QString>{"Plano", "Grátis"}));
    EXPECT_EQ(detail->planButton()->text(), QStringLiteral("Tornar Pro"));
    EXPECT_TRUE(c.view->errorLine()->isVisibleTo(c.view));
}

}  // namespace

TEST(AdminReadBack, AFailedReadKeepsTheAccountAndShowsTheError) {
    Peer p;
    p.readBack = [] {
        return PeerAnswer::json(500, R"({"code":"XX000","message":"o banco caiu"})");
    };
    Console c(*p.cloud);
    openAna(c);
    confirmPlan(c);
    expectUnchanged(c);
    EXPECT_FALSE(c.console->error()->isEmpty());
    // One click sends one change; the failed read does not make the console send it again.
    EXPECT_EQ(cloudtest::countPath(p.peer, "/rest/v1/rpc/admin_definir_plano"), 1);
}

TEST(AdminReadBack, AnAnswerThatIsNoAccountKeepsTheAccountAndShowsTheError) {
    Peer p;
    // Status 200 with valid JSON: the call works and only the content is wrong, which is a
    // different path from the 500 above.
    p.readBack = [] { return PeerAnswer::json(200, "[]"); };
    Console c(*p.cloud);
    openAna(c);
    confirmPlan(c);
    expectUnchanged(c);
    EXPECT_EQ(*c.console->error(), AdminRules::Text::notReadBack);
    // The buttons still act on the account's own id.
    QTest::mouseClick(c.view->detail()->planButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c.view->question() != nullptr; }, 2000));
    EXPECT_EQ(c.view->question()->text(), QStringLiteral("Tornar ana@kart.example Pro?"));
    // Cancelling leaves the second question without a change sent.
    admintest::button(c.view->question(), QStringLiteral("Cancelar"))->click();
}

TEST(AdminMirrorFromTheConsole, ARowWithoutAnIdIsRefusedAndNothingIsAsked) {
    Peer p;
    Console c(*p.cloud);
    ASSERT_TRUE(waitFor([&] { return c.rowOf(QStringLiteral("sem-id@kart.example")) >= 0; }));
    // The detail opens even without an id; the refusal comes only when its open button is pressed.
    c.clickRow(c.rowOf(QStringLiteral("sem-id@kart.example")));
    ASSERT_EQ(c.view->currentPage(), c.view->detail());
    QTest::mouseClick(c.view->detail()->openButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c.console->error().has_value(); }));
    EXPECT_EQ(*c.console->error(), QStringLiteral("conta inválida"));
    ASSERT_TRUE(waitFor([&] { return !c.console->busy(); }));
    EXPECT_TRUE(c.viewed.isEmpty());
    EXPECT_EQ(cloudtest::countPath(p.peer, "/rest/v1/rpc/admin_registros"), 0);
    EXPECT_TRUE(c.view->detail()->openButton()->isEnabled());
}

TEST(AdminConsoleFailures, AFailedReadKeepsTheRowsAlreadyShown) {
    Peer p;
    Console c(*p.cloud);
    ASSERT_TRUE(waitFor([&] { return c.table()->model()->rowCount() == 2; }));
    // Replaced after the first list was shown, so only the refresh meets the failure.
    p.users = [] { return PeerAnswer::json(500, R"({"code":"XX000","message":"falhou"})"); };
    QTest::mouseClick(c.view->usersPage()->refreshButton(), Qt::LeftButton);
    // Checked straight after the click with no wait, so the busy text has to be set while the
    // click is handled.
    EXPECT_EQ(c.view->busyText(), QStringLiteral("Lendo as contas…"));
    ASSERT_TRUE(waitFor([&] { return c.console->error().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return !c.console->busy(); }));
    EXPECT_EQ(c.table()->model()->rowCount(), 2);
    EXPECT_EQ(c.view->usersPage()->boxValues().value(0), QStringLiteral("2"));
    // Another section clears the red line.
    c.console->setSection(AdminSection::config);
    // The error belongs to the section where it happened, so switching section is enough to remove
    // it without a successful read.
    EXPECT_EQ(c.console->error(), std::nullopt);
}
