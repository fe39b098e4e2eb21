// The sync driver's session handling and account calls: renewal before a request when the
// session is about to expire, exactly one renewal and one retry after a refused token, a login
// ended on the server, renewal races (one renewal at a time, a refused renewal of an older
// session, a cycle holding an older session), sign-out and deletion, second factors, signed
// downloads and configuration.
#include <gtest/gtest.h>

#include "../qt_print.h"
#include "Accounts.h"
#include "Driver.h"
#include "cloud/CloudLogin.h"

using namespace zavora;
using namespace cloudtest;

namespace {

class Driver : public DriverFixture {
protected:
    // A confirmed account on the stand-in, signed in; its session is stored for the driver.
    CloudSession account(const QString& tag, QString* email = nullptr) {
        // The login works on the fixture's own store and transport. That leaves the confirmed
        // session where the driver will look for it, and also leaves the sign-up requests in
        // net.sent, which tests clear before counting.
        CloudLogin login(Backend::shared().config(), store, &net, &clock);
        const QString address = uniqueEmail(tag);
        if (email) *email = address;
        EXPECT_FALSE(run(login.createAccount(address, kPassword)));
        return run(login.confirm(address, codeFor(address), CodeKind::signUp));
    }

    void storeSession(const CloudConfig& config, const QString& text) {
        store->set(text, config.base());
    }

    // The index of the first request to a path.
    static int firstIndex(const ScriptedPeer& peer, const QString& start) {
        for (int i = 0; i < peer.requests.size(); ++i)
            if (peer.requests[i].path.startsWith(start)) return i;
        return -1;
    }
};

}  // namespace

TEST_F(Driver, AnExpiringSessionIsRenewedBeforeTheRequest) {
    const CloudSession s = account("expira");
    auto d = driver(Backend::shared().config());
    ASSERT_EQ(d->session(), s);
    // 30 s of the access token left by the client's clock.
    clock.stepWall(std::chrono::seconds(s.expiresAt - clock.wallNow().toSecsSinceEpoch() - 30));
    net.sent.clear();
    run(d->loadProfile());
    // The order matters: the renewal goes first, so the profile request already carries a fresh
    // token and succeeds at the first try.
    ASSERT_EQ(net.sent.size(), 2);
    EXPECT_EQ(net.sent[0].path, QStringLiteral("/auth/v1/token?grant_type=refresh_token"));
    EXPECT_EQ(net.sent[1].path, QStringLiteral("/rest/v1/rpc/meu_perfil"));
    EXPECT_EQ(net.sent[1].status, 200);
    ASSERT_TRUE(d->profile());
    ASSERT_TRUE(d->session());
    EXPECT_NE(d->session()->text, s.text);
    // The renewed session must reach the store as well as memory, or the next driver would start
    // from the old one.
    EXPECT_EQ(store->get(Backend::shared().config().base()), d->session()->text);
}

TEST_F(Driver, ARefusedTokenGetsExactlyOneRenewalAndOneRetry) {
    const CloudSession s = account("recusado");
    const CloudConfig config = Backend::shared().config();
    // Only the access token is replaced; the expiry and the refresh token stay good. By the clock
    // there is nothing to renew, so the driver learns of the problem from the server's 401 alone.
    storeSession(config, withKey(s.text, "acesso", "token.que.nao.vale"));
    auto d = driver(config);
    net.sent.clear();
    const QByteArray answer = run(d->rpc("app_config", ""));
    EXPECT_FALSE(answer.isEmpty());
    // The refused call, one renewal, and the same call again. The caller just gets the answer, and
    // no notice is raised.
    ASSERT_EQ(net.sent.size(), 3);
    EXPECT_EQ(net.sent[0].path, QStringLiteral("/rest/v1/rpc/app_config"));
    EXPECT_EQ(net.sent[0].status, 401);
    EXPECT_EQ(net.sent[1].path, QStringLiteral("/auth/v1/token?grant_type=refresh_token"));
    EXPECT_EQ(net.sent[2].path, QStringLiteral("/rest/v1/rpc/app_config"));
    EXPECT_EQ(net.sent[2].status, 200);
    EXPECT_FALSE(d->notice().has_value());
}

TEST_F(Driver, ALoginEndedOnTheServerEndsTheSessionWithTheNoticeAndAnEmptyStore) {
    const CloudSession s = account("encerrada");
    const CloudConfig config = Backend::shared().config();
    auto d = driver(config);
    // Ends the account's logins in the database behind the driver's back. The stored token hasn't
    // expired by the client's clock, so the driver finds out only when the server refuses it.
    Backend::sql("UPDATE sessoes SET encerrada = true WHERE conta = $1::uuid",
                 s.userID.toStdString());
    const CloudError e = failureOf(d->rpc("app_config", ""));
    EXPECT_EQ(e.kind(), CloudError::Kind::unauthorized);
    EXPECT_EQ(d->notice(), CloudLogin::sessionEnded);
    // The comparison above holds for any wording of the constant; this one pins the text the user
    // reads, including the promise that local data is kept.
    EXPECT_EQ(d->notice(),
              QStringLiteral("Sua sessão terminou. Entre de novo; nada do que está neste "
                             "computador foi apagado."));
    EXPECT_FALSE(d->session().has_value());
    EXPECT_FALSE(store->get(config.base()).has_value());
    EXPECT_EQ(d->state(), CloudSyncState::signedOut());
    EXPECT_EQ(d->badge(), CloudSyncBadge::hidden);
}

TEST_F(Driver, ACycleMeetingAnEndedLoginSignsOutThroughTheCore) {
    const CloudSession s = account("ciclo-encerrado");
    const CloudConfig config = Backend::shared().config();
    auto d = driver(config);
    Backend::sql("UPDATE sessoes SET encerrada = true WHERE conta = $1::uuid",
                 s.userID.toStdString());
    // The refusal is met inside a sync cycle here, not in an account call. It must lead to the
    // same place: the notice, an empty store and the signed-out state.
    const auto end = run(d->cycle(std::nullopt));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, 2);
    EXPECT_EQ(d->notice(), CloudLogin::sessionEnded);
    EXPECT_FALSE(store->get(config.base()).has_value());
    EXPECT_EQ(d->state(), CloudSyncState::signedOut());
}

TEST_F(Driver, ARefusedRenewalOfAnOlderSessionLeavesTheNewerLoginAlone) {
    ScriptedPeer peer([](const PeerRequest& r) {
        if (r.path.startsWith("/auth/v1/token?grant_type=refresh_token"))
            return PeerAnswer::stall();
        if (r.path.startsWith("/auth/v1/token?grant_type=password"))
            return PeerAnswer::json(200, signInJson("acesso-novo", "renovacao-nova"));
        return idleBackend(r);
    });
    const CloudConfig config{QUrl(peer.base()), "pk"};
    // With 30 seconds left, loading the profile has to renew first, and the peer holds that
    // renewal open until the test answers it.
    const qint64 soon = clock.wallNow().toSecsSinceEpoch() + 30;
    storeSession(config, sessionText("u1", soon, "acesso-velho", "renovacao-velha"));
    auto d = driver(config);
    // Started without waiting for its end, so the test can go on while the renewal is out.
    const auto profileLoad = velmora_test::start(d->loadProfile());
    ASSERT_TRUE(waitFor([&] { return countPath(peer, "/auth/v1/token?grant_type=refresh") == 1; }));

    // The user signs in again while the old renewal is out.
    run(d->signIn("piloto@kart.example", kPassword));
    ASSERT_TRUE(d->session());
    const QString newer = d->session()->text;
    EXPECT_TRUE(newer.contains("acesso-novo"));

    // Finds the held renewal by its position in the peer's list, since answer() takes that index.
    int index = 0;
    for (; index < peer.requests.size(); ++index)
        if (peer.requests[index].path.startsWith("/auth/v1/token?grant_type=refresh")) break;
    ASSERT_LT(index, peer.requests.size());
    // The refusal arrives late and concerns the old refresh token. Taken as a verdict on the
    // current session, it would sign out a user who has just signed in.
    ASSERT_TRUE(
        peer.answer(index, PeerAnswer::json(400, R"({"error_code":"refresh_token_not_found",)"
                                                 R"("msg":"Invalid Refresh Token"})")));
    ASSERT_TRUE(waitFor([&] { return profileLoad->succeeded(); }));
    EXPECT_EQ(d->session()->text, newer);
    EXPECT_FALSE(d->notice().has_value());
    EXPECT_EQ(store->get(config.base()), newer);
}

TEST_F(Driver, ARefusedRenewalOfTheInstalledSessionEndsIt) {
    ScriptedPeer peer([](const PeerRequest& r) {
        if (r.path.startsWith("/auth/v1/token?grant_type=refresh_token"))
            return PeerAnswer::json(400,
                                    R"({"error_code":"refresh_token_already_used","msg":"x"})");
        return idleBackend(r);
    });
    const CloudConfig config{QUrl(peer.base()), "pk"};
    // The counterpart of the test above: no newer login comes in between, so the refused renewal
    // concerns the installed session and must end it.
    storeSession(config, sessionText("u1", clock.wallNow().toSecsSinceEpoch() + 30));
    auto d = driver(config);
    run(d->loadProfile());
    EXPECT_FALSE(d->session().has_value());
    EXPECT_EQ(d->notice(), CloudLogin::sessionEnded);
    // The profile request is never sent: with the renewal refused there is no session left to send
    // it with.
    EXPECT_EQ(countPath(peer, "/rest/v1/rpc/meu_perfil"), 0);
}

TEST_F(Driver, TwoCallersThatFindTheSessionExpiringShareOneRenewal) {
    ScriptedPeer peer([](const PeerRequest& r) {
        // Holding the renewal keeps the window open in which a second caller could start one of
        // its own.
        if (r.path.startsWith("/auth/v1/token?grant_type=refresh_token"))
            return PeerAnswer::stall();
        if (r.path.startsWith("/rest/v1/rpc/app_config")) return PeerAnswer::json(200, "{}");
        return idleBackend(r);
    });
    const CloudConfig config{QUrl(peer.base()), "pk"};
    storeSession(config, sessionText("u1", clock.wallNow().toSecsSinceEpoch() + 30));
    auto d = driver(config);
    int done = 0;
    auto call = [&]() -> QCoro::Task<void> {
        co_await d->rpc("app_config", "");
        ++done;
    };
    auto a = call();
    auto b = call();
    ASSERT_TRUE(waitFor([&] { return countPath(peer, "/auth/v1/token") == 1; }));
    // Real time, not the fake clock: it gives a second renewal the chance to reach the peer before
    // the count is checked again.
    QTest::qWait(100);
    EXPECT_EQ(countPath(peer, "/auth/v1/token"), 1) << "the second caller waits";
    // Index 0 is the renewal, because both calls wait for it before sending anything. One answer
    // must release both, and each then goes out with the new token.
    peer.answer(0, PeerAnswer::json(200, signInJson("acesso-2", "renovacao-2")));
    ASSERT_TRUE(waitFor([&] { return done == 2; }));
    EXPECT_EQ(countPath(peer, "/auth/v1/token"), 1);
    ASSERT_EQ(countPath(peer, "/rest/v1/rpc/app_config"), 2);
    for (const PeerRequest& r : peer.requests) {
        if (r.path.startsWith("/rest/v1/rpc/app_config")) {
            EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer acesso-2"));
        }
    }
}

TEST_F(Driver, ACycleHoldingAnOlderSessionIsCancelledAndStartedAgainWithTheNewOne) {
    ScriptedPeer peer([](const PeerRequest& r) {
        // Only the request with the old token is held. The restarted cycle sends the same path
        // with the new token and gets the idle answer at once.
        if (r.path.startsWith("/rest/v1/rpc/arquivos_conferir") &&
            r.header("Authorization") == "Bearer acesso-velho")
            return PeerAnswer::stall();
        if (r.path.startsWith("/auth/v1/token?grant_type=password"))
            return PeerAnswer::json(200, signInJson("acesso-novo", "renovacao-nova"));
        return idleBackend(r);
    });
    const CloudConfig config{QUrl(peer.base()), "pk"};
    // The expiry lies far ahead of the clock, so no renewal comes before the cycle's first request
    // and that request sits at index 0 of the peer's list.
    storeSession(config, sessionText("u1", 4000000000, "acesso-velho", "renovacao-velha"));
    auto d = driver(config);
    std::optional<CloudSyncEnd> end;
    bool finished = false;
    auto cycling = [&]() -> QCoro::Task<void> {
        end = co_await d->cycle(std::nullopt);
        finished = true;
    };
    auto task = cycling();
    ASSERT_TRUE(waitFor([&] { return countPath(peer, "/rest/v1/rpc/arquivos_conferir") == 1; }));
    // A newer session of the same account arrives (a sign-in here; a renewal by an account call
    // does the same); then the old cycle's answer comes: 401, on which the core would renew with
    // the old refresh token.
    bool signedIn = false;
    // Run as a separate task because the test has to act before the sign-in is known to have
    // ended: it waits for the new session to be installed, then answers the old cycle's request.
    auto signing = [&]() -> QCoro::Task<void> {
        co_await d->signIn("piloto@kart.example", kPassword);
        signedIn = true;
    };
    auto signInTask = signing();
    ASSERT_TRUE(
        waitFor([&] { return d->session() && d->session()->text.contains("acesso-novo"); }));
    peer.answer(0, PeerAnswer::json(401, R"({"code":401,"error_code":"bad_jwt","msg":"expired"})"));
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(countPath(peer, "/auth/v1/token?grant_type=refresh_token"), 0)
        << "the old refresh token is never sent";
    // The caller of the first cycle() gets the result of the run made with the new session, not a
    // cancellation or the 401.
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, 0) << end->message;
    ASSERT_TRUE(waitFor([&] { return signedIn; }));
    EXPECT_EQ(d->state(), CloudSyncState::idle());
    EXPECT_EQ(d->session()->text, store->get(config.base()));
}

// A profile request held by the backend while the driver stops: stop() aborts it and returns
// only once the call has ended, so the clock and the transport may go right after. The call ends
// quietly and nothing of its answer lands.
TEST_F(Driver, StoppingCancelsTheCallInFlightAndWaitsForItsEnd) {
    ScriptedPeer peer([](const PeerRequest& r) {
        if (r.path.startsWith("/rest/v1/rpc/meu_perfil")) return PeerAnswer::stall();
        return idleBackend(r);
    });
    const CloudConfig config{QUrl(peer.base()), "pk"};
    storeSession(config, sessionText("u1"));
    // The driver is built by hand over a clock of its own, so that the clock can be destroyed
    // before the test ends.
    auto ownClock = std::make_unique<FakeClock>(clock.wallNow());
    auto d = std::make_unique<CloudSync>(library.bank, library.root(), config, store,
                                         ownClock.get(), &net);
    d->setWatchers(fakes.watchers());
    const auto profileLoad = velmora_test::start(d->loadProfile());
    ASSERT_TRUE(waitFor([&] { return countPath(peer, "/rest/v1/rpc/meu_perfil") == 1; }));
    d->stop();
    // No event loop turn is made by the test between stop() and this check, so the call can have
    // ended only within stop() itself.
    EXPECT_TRUE(profileLoad->succeeded()) << "stop() returned with the call still in flight";
    EXPECT_FALSE(d->profile());
    // An answer now (if the connection is still there) reaches no one.
    peer.answer(firstIndex(peer, "/rest/v1/rpc/meu_perfil"), PeerAnswer::json(200, profileJson()));
    // The driver goes before the clock it points to. The event loop then turns a few times, so
    // that anything left over that still refers to either would run now, inside the test.
    d.reset();
    ownClock.reset();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Signing out (or a lost login) with an account call in flight: the call is cancelled and its
// answer, of the account that left, never lands; the next sign-in's calls run as usual.
TEST_F(Driver, ACallInFlightAtSignOutIsCancelledAndItsAnswerNeverLands) {
    ScriptedPeer peer([](const PeerRequest& r) {
        // Only the old account's token is held; the same call after the new sign-in is answered
        // normally.
        if (r.path.startsWith("/rest/v1/rpc/meu_perfil") &&
            r.header("Authorization").contains("velho"))
            return PeerAnswer::stall();
        if (r.path.startsWith("/auth/v1/token?grant_type=password"))
            return PeerAnswer::json(200, signInJson("acesso-novo", "renovacao-nova"));
        return idleBackend(r);
    });
    const CloudConfig config{QUrl(peer.base()), "pk"};
    storeSession(config, sessionText("u1", 4000000000, "acesso-velho", "renovacao-velha"));
    auto d = driver(config);
    const auto profileLoad = velmora_test::start(d->loadProfile());
    ASSERT_TRUE(waitFor([&] { return countPath(peer, "/rest/v1/rpc/meu_perfil") == 1; }));
    run(d->signOut());
    ASSERT_TRUE(waitFor([&] { return profileLoad->succeeded(); }));
    // The late answer is a valid profile with the role "admin", so if it were accepted
    // d->profile() would be set after the sign-out.
    peer.answer(firstIndex(peer, "/rest/v1/rpc/meu_perfil"),
                PeerAnswer::json(200, profileJson("{}", "admin")));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(d->profile()) << "the old account's profile landed after the sign-out";

    run(d->signIn("piloto@kart.example", kPassword));
    // Cancelling the old account's calls must not carry over: the same driver loads the new
    // account's profile as usual.
    run(d->loadProfile());
    ASSERT_TRUE(d->profile());
    d->stop();
}
