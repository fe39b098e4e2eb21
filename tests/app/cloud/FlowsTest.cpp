// The driver's account flows: second factors against the stand-in, a challenge id that is not one,
// sign-out and deletion cancelling a running cycle and clearing the session before anything goes
// out, signed downloads confined to the backend, and configuration changes.
#include <gtest/gtest.h>

#include "../qt_print.h"
#include "Accounts.h"
#include "Driver.h"
#include "cloud/CloudLogin.h"

using namespace zavora;
using namespace cloudtest;

namespace {

// Adds nothing of its own to DriverFixture; the store, library, clock and net used below, and
// driver() that builds a CloudSync on them, are inherited, and gtest constructs them afresh for
// each test.
class Flows : public DriverFixture {};

}  // namespace

TEST_F(Flows, EnrolAndVerifyAnAuthenticatorThenTheSessionPassedTheSecondFactor) {
    const CloudConfig config = Backend::shared().config();
    auto d = driver(config);
    // The backend is shared between tests, so an address of its own keeps this account apart from
    // the others.
    const QString email = uniqueEmail("fator");
    EXPECT_FALSE(run(d->createAccount(email, kPassword)));
    run(d->confirm(email, codeFor(email), CodeKind::signUp));
    // ASSERT rather than EXPECT, because the lines below dereference the session and the profile
    // and must not run when either is empty.
    ASSERT_TRUE(d->session());
    ASSERT_TRUE(d->profile());
    EXPECT_EQ(d->profile()->secondFactor, false);
    EXPECT_EQ(d->state(), CloudSyncState::idle());

    // An enrolment left unconfirmed is removed by the next one; the confirmed one stays.
    const TotpEnrollment abandoned = run(d->enrollTotp("Velmora"));
    const TotpEnrollment e = run(d->enrollTotp("Velmora"));
    EXPECT_NE(e.factorID, abandoned.factorID);
    EXPECT_TRUE(e.uri.startsWith("otpauth://totp/")) << e.uri;
    auto list = run(d->factors());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, e.factorID);
    EXPECT_FALSE(list[0].verified());

    // Copied before verifying, since passing the second factor has to replace the session text;
    // the copy shows below that it really changed.
    const QString before = d->session()->text;
    EXPECT_EQ(failureOf(d->verifyTotp(e.factorID, "000000")).kind(), CloudError::Kind::badCode);
    // The code is computed from the secret that enrolment returned, which is what an authenticator
    // app would do with it.
    run(d->verifyTotp(e.factorID, QString::fromStdString(Backend::totp(e.secret.toStdString()))));
    EXPECT_NE(d->session()->text, before);
    // The renewed session must reach the store as well as memory, or the next start would load the
    // text from before the second factor.
    EXPECT_EQ(store->get(config.base()), d->session()->text);
    EXPECT_EQ(d->profile()->secondFactor, true);
    list = run(d->factors());
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].verified());

    // With a verified factor present, enrolling adds an unverified one beside it: 1 verified + 1
    // new = 2. Removing the new one by its id brings the count back to 1.
    const TotpEnrollment third = run(d->enrollTotp("Outro app"));
    list = run(d->factors());
    EXPECT_EQ(list.size(), 2);  // the verified factor is never removed
    run(d->removeFactor(third.factorID));
    EXPECT_EQ(run(d->factors()).size(), 1);
}

TEST_F(Flows, AChallengeIdThatIsNotAUuidEndsTheStepAndSendsNothingMore) {
    // Three ways to lack a usable id: a string that is a relative path instead of a UUID, an
    // object without the key, and JSON that is not an object at all.
    const QByteArray answers[] = {R"({"id":"../../admin"})", R"({"sem":"id"})", "[]"};
    for (const QByteArray& challenge : answers) {
        ScriptedPeer peer([&](const PeerRequest& r) {
            if (r.path.endsWith("/challenge")) return PeerAnswer::json(200, challenge);
            return idleBackend(r);
        });
        const CloudConfig config{QUrl(peer.base()), "pk"};
        // Sessions are stored per base address, and each round has a peer with its own, so the
        // text is set again every time.
        store->set(sessionText(), config.base());
        auto d = driver(config);
        const QString factor = "6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10";
        EXPECT_EQ(failureOf(d->verifyTotp(factor, "123456")),
                  CloudError::badResponse(QStringLiteral("Desafio da segunda etapa sem resposta.")))
            << challenge.constData();
        // Zero verify requests shows the code never left the driver; exactly one challenge shows
        // the bad answer was not retried either.
        EXPECT_EQ(countPath(peer, "/auth/v1/factors/" + factor + "/verify"), 0);
        EXPECT_EQ(countPath(peer, "/auth/v1/factors/" + factor + "/challenge"), 1);
    }
}

TEST_F(Flows, SignOutCancelsARunningCycleAndClearsTheSessionBeforeSairGoesOut) {
    // Starts with a text so that the nullopt expected at the end can only come from the logout
    // handler having run and found the store empty.
    std::optional<QString> storedWhenSairArrived = QStringLiteral("não chegou");
    // Declared before the peer because the handler captures it by reference, while its address is
    // known only once the peer exists.
    CloudConfig config;
    ScriptedPeer peer([&](const PeerRequest& r) {
        // This request is never answered, which holds the cycle open until sign-out interrupts it.
        if (r.path.startsWith("/rest/v1/rpc/arquivos_conferir")) return PeerAnswer::stall();
        if (r.path.startsWith("/auth/v1/logout")) storedWhenSairArrived = store->get(config.base());
        return idleBackend(r);
    });
    config = CloudConfig{QUrl(peer.base()), "pk"};
    store->set(sessionText(), config.base());
    auto d = driver(config);
    bool cycleDone = false;
    // The coroutine reads its captures through the lambda object, so the lambda is a named local
    // that outlives the suspended task; a temporary would be gone by the time it resumes.
    auto syncing = [&]() -> QCoro::Task<void> {
        co_await d->syncNow();
        cycleDone = true;
    };
    auto task = syncing();
    ASSERT_TRUE(waitFor([&] { return peer.requests.size() == 1; }));
    EXPECT_EQ(d->state(), CloudSyncState::syncing());

    bool signedOut = false;
    auto leaving = [&]() -> QCoro::Task<void> {
        co_await d->signOut();
        signedOut = true;
    };
    auto out = leaving();
    // The local session is gone at once, before any answer.
    EXPECT_FALSE(d->session().has_value());
    // Both coroutines must finish: the sign-out itself, and the interrupted syncNow, whose caller
    // may not be left waiting on the stalled request.
    ASSERT_TRUE(waitFor([&] { return signedOut && cycleDone; }));
    EXPECT_FALSE(store->get(config.base()).has_value());
    EXPECT_EQ(d->state(), CloudSyncState::signedOut());
    EXPECT_FALSE(d->notice().has_value());
    // Waited for separately, as the end of signOut is not taken as proof that the request has
    // already reached the peer.
    ASSERT_TRUE(waitFor([&] { return countPath(peer, "/auth/v1/logout") == 1; }));
    EXPECT_EQ(storedWhenSairArrived, std::nullopt);
    // The aborted cycle sent nothing more and no new one started.
    QTest::qWait(50);
    // The one call counted is the stalled arquivos_conferir.
    EXPECT_EQ(countPath(peer, "/rest/v1/rpc/"), 1);
}

TEST_F(Flows, SignOutWithoutANetworkStillEndsTheLocalSession) {
    // Nothing listens on this port, so the logout request cannot be delivered and signOut still
    // has to return with the session cleared.
    const CloudConfig config{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())), "pk"};
    store->set(sessionText(), config.base());
    auto d = driver(config);
    run(d->signOut());
    EXPECT_FALSE(d->session().has_value());
    EXPECT_FALSE(store->get(config.base()).has_value());
    EXPECT_EQ(d->badge(), CloudSyncBadge::hidden);
    EXPECT_EQ(d->badgeTooltip(), QString());
}

TEST_F(Flows, DeletingTheAccountEndsTheSessionAndKeepsTheLocalLibrary) {
    const CloudConfig config = Backend::shared().config();
    auto d = driver(config);
    const QString email = uniqueEmail("excluir");
    EXPECT_FALSE(run(d->createAccount(email, kPassword)));
    run(d->confirm(email, codeFor(email), CodeKind::signUp));
    library.change("p1");
    // An address other than the account's own is refused, and the session must survive the refusal
    // because the real deletion below needs it.
    EXPECT_EQ(failureOf(d->deleteAccount("outra@kart.example")).kind(), CloudError::Kind::refused);
    ASSERT_TRUE(d->session());
    // Whoever sees the session go (the gate, which then shows the sign-in screen) finds the
    // notice already there.
    std::optional<std::optional<QString>> noticeWhenGone;
    QObject::connect(d.get(), &CloudSync::sessionChanged, d.get(), [&] {
        // The outer optional tells whether a signal without a session came, the inner one holds
        // the notice at that moment. Only the first such signal is recorded, so a notice set later
        // would not pass.
        if (!d->session() && !noticeWhenGone) noticeWhenGone = d->notice();
    });
    run(d->deleteAccount(email));
    ASSERT_TRUE(noticeWhenGone.has_value());
    EXPECT_EQ(*noticeWhenGone, CloudSync::deletedNotice);
    EXPECT_FALSE(d->session().has_value());
    EXPECT_FALSE(d->profile().has_value());
    EXPECT_EQ(d->notice(), CloudSync::deletedNotice);
    EXPECT_FALSE(store->get(config.base()).has_value());
    EXPECT_TRUE(library.bank->get(LocalDatabase::Collection::drivers, "p1").has_value());
    EXPECT_EQ(Backend::sqlText("SELECT count(*) FROM contas WHERE email = $1", email.toStdString()),
              "0");
}

TEST_F(Flows, SignedDownloadsStayOnTheBackendsSchemeHostAndPortAndFollowNothing) {
    // Answers 200 to everything, so a request that strayed here would return bytes and be noticed.
    // It comes first because the peer's handler builds the redirect from its address.
    ScriptedPeer other([](const PeerRequest&) { return PeerAnswer::json(200, "alheio"); });
    ScriptedPeer peer([&](const PeerRequest& r) {
        if (r.path == "/arquivo") return PeerAnswer::json(200, "bytes do arquivo");
        if (r.path == "/desvio") return PeerAnswer::redirect((other.base() + "/arquivo").toUtf8());
        return PeerAnswer::json(500, "{}");
    });
    const CloudConfig config{QUrl(peer.base()), "pk"};
    auto d = driver(config);
    EXPECT_EQ(run(d->downloadSigned(peer.base() + "/arquivo")), QByteArray("bytes do arquivo"));
    const QString port = QString::number(peer.port());
    const QString refused[] = {
        other.base() + "/arquivo",                 // another port
        "https://127.0.0.1:" + port + "/arquivo",  // another scheme
        "http://localhost:" + port + "/arquivo",   // another host name
        "file:///etc/passwd",
        "não é endereço",
        "",
        peer.base() + "/desvio",  // a redirect is not followed
        peer.base() + "/falha",   // not a 2xx answer
    };
    for (const QString& address : refused)
        EXPECT_FALSE(run(d->downloadSigned(address)).has_value()) << address;
    // Counts connections, not requests, so even opening one to the other port would fail.
    EXPECT_EQ(other.connections, 0);
    // Covers every request that reached the peer, the redirect and the failed one included: the
    // configured key and the session token stay out of signed downloads.
    for (const PeerRequest& r : peer.requests) {
        EXPECT_TRUE(r.header("apikey").isEmpty());
        EXPECT_TRUE(r.header("Authorization").isEmpty());
    }
    // The same address succeeded above; without a configuration there is no backend to match it
    // against, so it is refused.
    auto unconfigured = driver(std::nullopt);
    EXPECT_FALSE(run(unconfigured->downloadSigned(peer.base() + "/arquivo")).has_value());
}

TEST_F(Flows, ConfigurationChangesReadTheStoredSessionAndSetTheState) {
    const CloudConfig a{QUrl("http://127.0.0.1:7001"), "pk"};
    const CloudConfig b{QUrl("http://127.0.0.1:7001"), "outra"};
    store->set(sessionText("u1"), a.base());
    auto d = driver(std::nullopt);
    EXPECT_EQ(d->state(), CloudSyncState::off());
    EXPECT_EQ(d->state().label(), QStringLiteral("desligada"));
    d->configure(a);
    EXPECT_EQ(d->state(), CloudSyncState::idle());
    ASSERT_TRUE(d->session());
    int sessionSignals = 0;
    // Connected after the first configure, so the count starts at zero and the repeated
    // configure(a) has to leave it there.
    QObject::connect(d.get(), &CloudSync::sessionChanged, [&] { ++sessionSignals; });
    d->configure(a);  // the same: nothing at all
    EXPECT_EQ(sessionSignals, 0);
    d->configure(b);  // another key is another configuration; same address, same stored text
    EXPECT_TRUE(d->session().has_value());
    d->configure(std::nullopt);
    EXPECT_FALSE(d->session().has_value());
    EXPECT_EQ(d->state(), CloudSyncState::off());
    EXPECT_TRUE(store->get(a.base()).has_value()) << "configure never deletes the stored text";

    auto other = std::make_shared<MemoryPasswordStore>();
    // Text that does not parse as a session counts as none: the state becomes signedOut, not off,
    // because a server is still configured.
    other->set("{lixo", a.base());
    d->use(other, a);
    EXPECT_FALSE(d->session().has_value());
    EXPECT_EQ(d->state(), CloudSyncState::signedOut());
    EXPECT_EQ(failureOf(d->rpc("app_config", "")),
              CloudError::unauthorized(QStringLiteral("Entre na sua conta primeiro.")));
    d->configure(std::nullopt);
    // The missing server is reported before anything else, unlike the rpc above, which had a
    // server but no session and failed as unauthorized.
    EXPECT_EQ(failureOf(d->signIn("a@b.example", "x")),
              CloudError::refused(QStringLiteral("Escolha o servidor da nuvem primeiro.")));
    // Neither the configuration changes nor the two failed calls may have sent a request.
    EXPECT_TRUE(net.sent.isEmpty());
}

TEST_F(Flows, ADriverDestroyedInTheMiddleOfACycleEndsItsWorkQuietly) {
    ScriptedPeer peer([](const PeerRequest& r) {
        if (r.path.startsWith("/rest/v1/rpc/arquivos_conferir")) return PeerAnswer::stall();
        return idleBackend(r);
    });
    const CloudConfig config{QUrl(peer.base()), "pk"};
    store->set(sessionText(), config.base());
    auto d = driver(config);
    d->start();
    ASSERT_TRUE(waitFor([&] { return peer.requests.size() == 1; }));
    // The task belongs to the test, not to the driver, so it can still be asked for completion
    // after the driver is destroyed.
    auto joined = d->syncNow();  // a caller waiting on the running cycle
    d->stop();
    d.reset();
    // The aborted exchange, the core's cancellation and the waiting caller all come through the
    // event loop after the driver is gone.
    ASSERT_TRUE(waitFor([&] { return joined.isReady(); }));
    // Moves the test clock ten minutes on and then lets the event loop run, so a timer left behind
    // by the driver would fire and show up as a second request.
    clock.advanceSeconds(600);
    QTest::qWait(50);
    EXPECT_EQ(peer.requests.size(), 1);
}
