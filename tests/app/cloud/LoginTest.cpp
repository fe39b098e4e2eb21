// The sign-in model against the stand-in: every sign-in flow with codes read from the outbox,
// the entry decision for a new and a returning account, and what happens when the keychain
// refuses to keep or to forget a login.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../qt_print.h"
#include "Accounts.h"
#include "ScriptedPeer.h"
#include "Support.h"
#include "cloud/CloudEntry.h"
#include "cloud/CloudLogin.h"
#include "support/Clock.h"
#include "support/MemoryPasswordStore.h"

using namespace zavora;
using namespace cloudtest;

namespace {

// Drives the sign-in model through whole flows and compares what it holds in memory, what the
// password store keeps and which requests went out. A model reads the stored login when it is
// built, so tests that need an earlier login seed the store first. An account exists only after
// its mailed code is confirmed, which signUp does for the tests that start from a known account. A
// model works on the fixture's network and clock unless torn down mid-flow, and failures must
// leave a session already in place untouched except where the keychain refuses.
class Login : public ::testing::Test {
protected:
    // The model is given the addresses of the clock and the network, so both must outlive it.
    // Tests hold the model in a local, which is destroyed before the fixture's members.
    FakeClock clock{QDateTime::currentDateTimeUtc()};
    RecordingNetwork net;
    CloudConfig config = Backend::shared().config();
    std::shared_ptr<MemoryPasswordStore> store = std::make_shared<MemoryPasswordStore>();

    // Without an argument the models of one test share the fixture's store, so a second model sees
    // the first one's login. Pass a separate store to keep them apart.
    std::unique_ptr<CloudLogin> login(std::shared_ptr<WiFiPasswordStore> secrets = {}) {
        return std::make_unique<CloudLogin>(config, secrets ? secrets : store, &net, &clock);
    }

    // A confirmed account through the model's own flows.
    CloudSession signUp(CloudLogin& l, const QString& email) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a session.
        EXPECT_FALSE(run(l.createAccount(email, kPassword)));
        return run(l.confirm(email, codeFor(email), CodeKind::signUp));
    }
};

}  // namespace

TEST_F(Login, SignUpWaitsForTheMailedCodeThenKeepsTheSessionAndTheEntryOpensItsFolder) {
    auto l = login();
    const QString email = uniqueEmail("cadastro");
    EXPECT_FALSE(run(l->createAccount("  " + email + " ", kPassword)));
    EXPECT_FALSE(l->session().has_value());
    EXPECT_FALSE(l->storedSession().has_value());

    const QString code = codeFor(email);
    ASSERT_EQ(code.size(), 6);
    // A code such as 123456 becomes "123 456", so confirm has to drop the space before it sends
    // the code.
    const QString typed = code.left(3) + " " + code.mid(3);  // pasted with a space
    const CloudSession s = run(l->confirm(email, typed, CodeKind::signUp));
    EXPECT_EQ(l->session(), s);
    EXPECT_EQ(s.email, email);
    EXPECT_EQ(l->storedSession(), s.text);
    EXPECT_EQ(store->get(config.base()), s.text);

    QTemporaryDir dir;
    const QString root = dir.filePath("Zavora");
    const CloudEntry first = CloudEntry::decide(root, s.text);
    // The order matters: this first decision prepares the folder and reports a new account, so the
    // same session on the same root is no longer new on the next line.
    EXPECT_EQ(first, CloudEntry::app(root, true, s.userID, email));
    EXPECT_EQ(CloudEntry::decide(root, l->storedSession()).isNew, false);
}

TEST_F(Login, PasswordAndMailedCodeSignInsAndTheirRefusals) {
    auto l = login();
    const QString email = uniqueEmail("entrar");
    signUp(*l, email);

    // Spaces and capitals in the typed address must not matter: the session comes back with the
    // address as it was signed up.
    const CloudSession byPassword = run(l->signIn(" " + email.toUpper() + " ", kPassword));
    EXPECT_EQ(byPassword.email, email);
    EXPECT_EQ(l->storedSession(), byPassword.text);

    // Signing up already mailed this address a code, so the old ones are aged before another is
    // requested.
    ageCodes(email);
    run(l->requestCode(email));
    const CloudSession byCode = run(l->confirm(email, codeFor(email), CodeKind::signIn));
    EXPECT_EQ(byCode.userID, byPassword.userID);
    // Same user but a different text: the code sign-in makes a session of its own and replaces the
    // one from the password.
    EXPECT_NE(byCode.text, byPassword.text);
    EXPECT_EQ(l->session(), byCode);

    EXPECT_EQ(failureOf(l->signIn(email, "errada123")),
              CloudError(CloudError::Kind::badLogin, "e-mail ou senha errados"));
    EXPECT_EQ(failureOf(l->confirm(email, "000000", CodeKind::signIn)).kind(),
              CloudError::Kind::badCode);
    EXPECT_EQ(l->session(), byCode);  // failures change nothing

    const QString pending = uniqueEmail("pendente");
    EXPECT_FALSE(run(l->createAccount(pending, kPassword)));
    EXPECT_EQ(failureOf(l->signIn(pending, kPassword)).kind(), CloudError::Kind::notConfirmed);
    // Signing up again with a known address looks like a new sign-up (the stand-in does not tell
    // accounts apart from unknown addresses): no session, the signed-in one stays.
    ageCodes(email);
    EXPECT_FALSE(run(l->createAccount(email, kPassword)));
    EXPECT_EQ(l->session(), byCode);
}

TEST_F(Login, RecoveryCodeThenANewPassword) {
    auto l = login();
    const QString email = uniqueEmail("recuperar");
    signUp(*l, email);
    // Setting a password needs a session. Forgetting the sign-up session first means that only the
    // one from the recovery code can make setPassword work.
    run(l->forget());
    ageCodes(email);
    run(l->recoverPassword(email));
    run(l->confirm(email, codeFor(email), CodeKind::recovery));
    run(l->setPassword("outra456senha"));
    run(l->forget());
    // The old password is tried as well, to show that the new one replaced it.
    EXPECT_EQ(failureOf(l->signIn(email, kPassword)).kind(), CloudError::Kind::badLogin);
    EXPECT_EQ(run(l->signIn(email, "outra456senha")).email, email);
}

TEST_F(Login, NameAndPasswordNeedASessionAndABlankNameSendsNothing) {
    auto l = login();
    EXPECT_EQ(failureOf(l->saveName("Ana")),
              CloudError::unauthorized(QStringLiteral("Entre na sua conta primeiro.")));
    EXPECT_EQ(failureOf(l->setPassword("nova123senha")).kind(), CloudError::Kind::unauthorized);
    // Both refusals happen before any request is made.
    EXPECT_TRUE(net.sent.isEmpty());

    signUp(*l, uniqueEmail("nome"));
    // Signing up used the network, so the blank name is measured against the count at this point.
    const int before = net.sent.size();
    run(l->saveName(" \t "));
    EXPECT_EQ(net.sent.size(), before);
    run(l->saveName("  Ana Piloto "));
    EXPECT_EQ(net.count("POST", "/rest/v1/rpc/perfil_salvar"), 1);
    // Reads the stored row itself: the outer spaces are gone and the one inside the name stays.
    EXPECT_EQ(Backend::sqlText("SELECT nome FROM contas WHERE id = $1",
                               l->session()->userID.toStdString()),
              "Ana Piloto");
}

TEST_F(Login, ALoginTheKeychainWouldNotKeepIsNoSignInAndLeavesNoOlderLoginBehind) {
    auto keyring = std::make_unique<FakeKeyring>();
    // The store takes ownership of the keyring. This plain pointer stays valid only while the
    // store lives, and is how the test switches failures on and off.
    FakeKeyring* ring = keyring.get();
    auto secrets =
        std::make_shared<KeychainPasswordStore>(CloudLogin::keychainService, std::move(keyring));
    // Another account's login from an earlier run.
    const QString older = sessionText("outra-conta");
    // Must be in place before the model is built, which loads it under the service name and the
    // backend address.
    ring->items[{CloudLogin::keychainService, config.base()}] = older;
    auto l = login(secrets);
    ASSERT_TRUE(l->session());
    const QString email = uniqueEmail("chaveiro");
    {
        // The helper signs up through the fixture's store, so the keyring still holds only the
        // older login.
        auto helper = login();
        signUp(*helper, email);
    }

    ring->failWrites = true;
    const int logoutsBefore = net.count("POST", "/auth/v1/logout");
    const CloudError e = failureOf(l->signIn(email, kPassword));
    EXPECT_EQ(e.message(), CloudText::loginNotKept);
    EXPECT_FALSE(l->session().has_value()) << "no session is installed";
    EXPECT_FALSE(l->storedSession().has_value()) << "the older login is gone too";
    // The backend session that was just made is ended.
    ASSERT_TRUE(waitFor([&] { return net.count("POST", "/auth/v1/logout") == logoutsBefore + 1; }));
    // The request is counted once sent, while its status stays negative until the answer arrives,
    // so the 204 can only be read after this wait.
    ASSERT_TRUE(waitFor([&] { return net.sent.last().status >= 0; }));
    EXPECT_EQ(net.sent.last().status, 204);

    ring->failWrites = false;
    const CloudSession s = run(l->signIn(email, kPassword));
    EXPECT_EQ(l->storedSession(), s.text);
}

TEST_F(Login, ForgetClearsTheSessionAtOnceAndReportsAKeychainThatWouldNotDelete) {
    auto keyring = std::make_unique<FakeKeyring>();
    FakeKeyring* ring = keyring.get();
    auto secrets =
        std::make_shared<KeychainPasswordStore>(CloudLogin::keychainService, std::move(keyring));
    auto l = login(secrets);
    signUp(*l, uniqueEmail("esquecer"));
    ASSERT_TRUE(l->storedSession());
    ring->failErase = true;
    EXPECT_EQ(failureOf(l->forget()).message(), CloudText::loginNotForgotten);
    EXPECT_FALSE(l->session().has_value());
    ring->failErase = false;
    // A second attempt deletes the stored login although no session is left in memory.
    run(l->forget());
    EXPECT_FALSE(l->storedSession().has_value());
}

TEST_F(Login, AnUnreadableStoredLoginIsNotInstalledAndStaysUntilReplaced) {
    store->set("{lixo", config.base());
    auto l = login();
    EXPECT_FALSE(l->session().has_value());
    EXPECT_EQ(l->storedSession(), QStringLiteral("{lixo"));
    EXPECT_EQ(CloudEntry::decide(QTemporaryDir().path() + "/Z", l->storedSession()),
              CloudEntry::signIn());
    // Asked again after the entry decision, which must not remove the text either.
    EXPECT_EQ(l->storedSession(), QStringLiteral("{lixo"));
}

// A model destroyed while flows still wait on the backend (a sign-in screen closed mid-request):
// by the time it is gone every flow has ended as a failure, its exchange aborted, so nothing keeps
// running on the clock and the transport it was given.
TEST_F(Login, DestroyingTheModelEndsTheFlowsStillWaitingOnTheBackend) {
    ScriptedPeer peer([](const PeerRequest&) { return PeerAnswer::stall(); });
    auto l =
        std::make_unique<CloudLogin>(CloudConfig{QUrl(peer.base()), "pk"}, store, &net, &clock);
    const QString email = QStringLiteral("piloto.sem.pressa@exemplo.com.br");
    auto signIn = velmora_test::start(l->signIn(email, kPassword));
    auto create = velmora_test::start(l->createAccount(email, kPassword));
    auto code = velmora_test::start(l->requestCode(email));
    // All three requests must have reached the peer before the model goes, otherwise a flow that
    // never started could pass for one that was ended.
    ASSERT_TRUE(waitFor([&] { return peer.requests.size() == 3; }));
    ASSERT_EQ(net.answered(), 0);

    l.reset();
    // Read straight after the reset, with no wait between: the flows must end inside the
    // destructor, not on a later turn of the event loop.
    for (const bool done : {signIn->done, create->done, code->done}) EXPECT_TRUE(done);
    for (const std::exception_ptr& e : {signIn->error, create->error, code->error}) {
        ASSERT_TRUE(e);
        EXPECT_EQ(CloudError::from(e).message(), QStringLiteral("cancelado"));
    }
    EXPECT_EQ(net.answered(), 3);
    EXPECT_FALSE(store->get(CloudConfig{QUrl(peer.base()), "pk"}.base()).has_value());
}
