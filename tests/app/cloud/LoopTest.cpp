// The sync loop on the fake clock: the 3 s delay after local changes, the retry waits against a
// closed port, the outside events (network back, wake, activation), start and stop; how cycles
// that meet garbage, stalls or dropped connections end; and what the status widgets read.
// Network I/O is real (loopback) and awaited; time is the fake clock's and only moves by hand.
#include <gtest/gtest.h>

#include "../qt_print.h"
#include "Driver.h"

using namespace zavora;
using namespace cloudtest;

namespace {

class Loop : public DriverFixture {
protected:
    QList<double> waits;  // every wait the loop began, in seconds
    int cycles = 0;       // cycles that reached the network or ended

    std::unique_ptr<CloudSync> driver(const CloudConfig& config, bool signedIn = true) {
        if (signedIn) store->set(sessionText(), config.base());
        auto d = DriverFixture::driver(config);
        CloudSync* raw = d.get();
        QObject::connect(raw, &CloudSync::nextAttemptChanged, [this, raw] {
            if (raw->nextAttempt())
                waits.append(clock.wallNow().msecsTo(*raw->nextAttempt()) / 1000.0);
        });
        QObject::connect(raw, &CloudSync::stateChanged, [this, raw] {
            if (raw->state() == CloudSyncState::syncing()) ++cycles;
        });
        return d;
    }
    bool waitForWaits(qsizetype n) {
        return waitFor([&] { return waits.size() >= n; });
    }
};

CloudConfig closedConfig() {
    return {QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())), "pk"};
}

}  // namespace

TEST_F(Loop, FailuresInARowWaitThirtySixtyOneTwentyThenThreeHundredSeconds) {
    auto d = driver(closedConfig());
    d->start();
    const double expected[] = {30, 60, 120, 300, 300};
    for (qsizetype i = 0; i < 5; ++i) {
        ASSERT_TRUE(waitForWaits(i + 1)) << i;
        EXPECT_DOUBLE_EQ(waits[i], expected[i]) << i;
        EXPECT_EQ(d->failures(), quint32(i + 1));
        EXPECT_EQ(d->state().kind, CloudSyncState::Kind::offline);
        EXPECT_EQ(d->state().label(), QStringLiteral("sem conexão"));
        EXPECT_EQ(d->state().text, QStringLiteral("sem conexão com a nuvem (conexão recusada)"));
        EXPECT_EQ(d->badge(), CloudSyncBadge::offline);
        // Nothing happens a moment before the wait ends.
        clock.advanceSeconds(expected[i] - 0.5);
        EXPECT_EQ(cycles, int(i + 1));
        clock.advanceSeconds(0.5);
    }
    ASSERT_TRUE(waitForWaits(6));
    EXPECT_EQ(cycles, 6);

    // wake() during a wait: a cycle at once and the sequence starts again at 30 s.
    d->wake();
    EXPECT_EQ(d->failures(), 0u);
    ASSERT_TRUE(waitForWaits(7));
    EXPECT_DOUBLE_EQ(waits[6], 30);
    EXPECT_EQ(d->failures(), 1u);
    d->stop();
}

TEST_F(Loop, FiveLocalChangesASecondApartGiveOneCycleThreeSecondsAfterTheLast) {
    ScriptedPeer peer(idleBackend);
    auto d = driver({QUrl(peer.base()), "pk"});
    d->start();
    ASSERT_TRUE(waitForWaits(1));
    EXPECT_DOUBLE_EQ(waits[0], 30);
    EXPECT_EQ(d->state(), CloudSyncState::idle());
    const int before = countPath(peer, "/rest/v1/rpc/arquivos_conferir");
    for (int i = 0; i < 5; ++i) {
        library.change(QStringLiteral("p%1").arg(i));
        clock.advanceSeconds(1);
    }
    EXPECT_EQ(d->pending(), 5);
    EXPECT_EQ(d->badge(), CloudSyncBadge::pending);
    EXPECT_TRUE(d->badgeTooltip().startsWith(QStringLiteral("5 mudanças esperando envio")))
        << d->badgeTooltip();
    clock.advanceSeconds(1.9);  // 2.9 s after the fifth change
    EXPECT_EQ(cycles, 1);
    clock.advanceSeconds(0.2);
    ASSERT_TRUE(waitFor([&] { return cycles == 2 && d->state() == CloudSyncState::idle(); }));
    ASSERT_TRUE(
        waitFor([&] { return countPath(peer, "/rest/v1/rpc/arquivos_conferir") == before + 1; }));
    EXPECT_EQ(countPath(peer, "/rest/v1/rpc/sync_enviar"), 1);
    EXPECT_EQ(d->pending(), 0);
    EXPECT_EQ(d->badge(), CloudSyncBadge::upToDate);
    EXPECT_TRUE(d->badgeTooltip().startsWith(QStringLiteral("Em dia · "))) << d->badgeTooltip();
    EXPECT_EQ(d->badgeTooltip().size(), QStringLiteral("Em dia · 12:34").size());
    d->stop();
}

TEST_F(Loop, LocalChangesWhileSignedOutOnlyCountPending) {
    ScriptedPeer peer(idleBackend);
    auto d = driver({QUrl(peer.base()), "pk"}, false);
    d->start();
    for (int i = 0; i < 3; ++i) {
        library.change(QStringLiteral("p%1").arg(i));
        clock.advanceSeconds(1);
    }
    clock.advanceSeconds(60);
    EXPECT_EQ(d->pending(), 3);
    EXPECT_EQ(d->state(), CloudSyncState::signedOut());
    EXPECT_EQ(cycles, 0);
    EXPECT_TRUE(peer.requests.isEmpty());
    d->stop();
}

TEST_F(Loop, TheNetworkComingBackWakingAndActivationCutTheWaitShort) {
    ScriptedPeer peer(idleBackend);
    auto d = driver({QUrl(peer.base()), "pk"});
    d->setInterval(1000);
    d->start();
    d->start();  // a second start installs nothing twice
    EXPECT_EQ(fakes.network->starts, 1);
    ASSERT_TRUE(waitForWaits(1));
    EXPECT_DOUBLE_EQ(waits[0], 1000);

    fakes.network->report(true);  // the first report never wakes
    fakes.network->report(true);
    clock.advance({});
    EXPECT_EQ(cycles, 1);
    fakes.network->report(false);
    EXPECT_FALSE(d->online());
    EXPECT_EQ(d->badge(), CloudSyncBadge::offline);
    EXPECT_EQ(d->badgeTooltip().left(11), QStringLiteral("Sem conexão"));
    fakes.network->report(true);
    ASSERT_TRUE(waitForWaits(2));
    EXPECT_EQ(cycles, 2);

    fakes.wake->wake();
    ASSERT_TRUE(waitForWaits(3));
    EXPECT_EQ(cycles, 3);

    // Active again 30 s after the last cycle began: nothing; 61 s after: a cycle.
    clock.advanceSeconds(30);
    fakes.activation->activate();
    clock.advance({});
    EXPECT_EQ(waits.size(), 3);
    clock.advanceSeconds(31);
    fakes.activation->activate();
    ASSERT_TRUE(waitForWaits(4));
    EXPECT_EQ(cycles, 4);

    // stop() during a wait: no next attempt, no further cycle, the watchers stop reporting.
    d->stop();
    EXPECT_FALSE(d->nextAttempt().has_value());
    EXPECT_FALSE(fakes.network->running);
    clock.advanceSeconds(5000);
    EXPECT_EQ(cycles, 4);
    d->start();
    EXPECT_EQ(fakes.network->starts, 2);
    ASSERT_TRUE(waitForWaits(5));
    d->stop();
}

// A laptop on the team's own network at a track: the monitor says disconnected (no way to the
// internet), but the backend answers. A cycle that reaches it shows the truth, not "Sem conexão".
TEST_F(Loop, ACycleThatReachesTheBackendMarksTheNetworkUsableWhateverTheMonitorSaid) {
    ScriptedPeer peer(idleBackend);
    auto d = driver({QUrl(peer.base()), "pk"});
    d->setInterval(1000);
    d->start();
    ASSERT_TRUE(waitForWaits(1));
    fakes.network->report(false);
    EXPECT_EQ(d->badge(), CloudSyncBadge::offline);
    d->wake();
    ASSERT_TRUE(waitForWaits(2));
    EXPECT_EQ(d->state(), CloudSyncState::idle());
    EXPECT_TRUE(d->online());
    EXPECT_EQ(d->badge(), CloudSyncBadge::upToDate);
    EXPECT_NE(d->badgeTooltip().left(11), QStringLiteral("Sem conexão"));
    d->stop();
}

TEST_F(Loop, WithoutALoopEachWakeRunsOneCycleAndASecondCallJoins) {
    ScriptedPeer peer(idleBackend);
    auto d = driver({QUrl(peer.base()), "pk"});
    // Each cycle here is three exchanges: the file check, one page, the profile after it.
    d->wake();
    ASSERT_TRUE(waitFor([&] { return net.answered() == 3; }));
    QTest::qWait(50);
    d->wake();
    ASSERT_TRUE(waitFor([&] { return net.answered() == 6; }));
    QTest::qWait(50);
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(net.sent.size(), 6);
    EXPECT_FALSE(d->nextAttempt().has_value());

    // Two syncNow() while idle: the second joins the first's cycle, and one more cycle follows.
    bool first = false, second = false;
    auto a = [&]() -> QCoro::Task<void> {
        co_await d->syncNow();
        first = true;
    };
    auto b = [&]() -> QCoro::Task<void> {
        co_await d->syncNow();
        second = true;
    };
    auto ta = a();
    auto tb = b();
    ASSERT_TRUE(waitFor([&] { return first && second; }));
    EXPECT_EQ(cycles, 4);
    EXPECT_EQ(net.sent.size(), 12);
}

TEST_F(Loop, GarbageStallsAndDroppedConnectionsEndTheCycleWithTheirCount) {
    struct Case {
        const char* name;
        PeerAnswer answer;
        CloudSyncState::Kind kind;
        double advance;  // fake time until the client gives up
    };
    const Case cases[] = {
        {"lixo", PeerAnswer::json(200, "não é JSON"), CloudSyncState::Kind::failed, 0},
        {"html", PeerAnswer::json(500, "<html>erro</html>"), CloudSyncState::Kind::failed, 0},
        {"queda", PeerAnswer::drop(), CloudSyncState::Kind::offline, 0},
        {"parada", PeerAnswer::stall(), CloudSyncState::Kind::offline, 61},
        {"bytes", PeerAnswer::raw("\x01\x02\x03"), CloudSyncState::Kind::offline, 0},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer([&](const PeerRequest& r) {
            if (r.path.startsWith("/rest/v1/rpc/sync_receber")) return c.answer;
            return idleBackend(r);
        });
        waits.clear();
        cycles = 0;
        auto d = driver({QUrl(peer.base()), "pk"});
        d->start();
        if (c.advance > 0) {
            ASSERT_TRUE(waitFor([&] { return countPath(peer, "/rest/v1/rpc/sync_receber") == 1; }));
            clock.advanceSeconds(c.advance);
        }
        ASSERT_TRUE(waitForWaits(1)) << c.name;
        EXPECT_EQ(d->state().kind, c.kind) << c.name;
        EXPECT_NE(d->state(), CloudSyncState::syncing());
        EXPECT_EQ(d->failures(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(waits[0], 30) << c.name;
        EXPECT_FALSE(d->state().text.contains("127.0.0.1")) << c.name << ": " << d->state().text;
        if (c.kind == CloudSyncState::Kind::failed) {
            EXPECT_EQ(d->state().label(), QStringLiteral("erro"));
            EXPECT_EQ(d->badge(), CloudSyncBadge::error);
        }
        d->stop();
    }
}

TEST_F(Loop, EndlessPagesEndTheCycleInsteadOfAskingForEver) {
    int pages = 0;
    ScriptedPeer peer([&](const PeerRequest& r) {
        if (r.path.startsWith("/rest/v1/rpc/sync_receber")) {
            ++pages;
            return PeerAnswer::json(200, R"({"mudancas":[],"ate":5,"mais":true})");
        }
        return idleBackend(r);
    });
    auto d = driver({QUrl(peer.base()), "pk"});
    const auto end = run(d->cycle(std::nullopt));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, 3);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(d->state(),
              CloudSyncState::failed("resposta estranha da nuvem: mais páginas sem avançar"));
}

TEST_F(Loop, AnOutdatedApplicationSendsNothingAndBacksOff) {
    ScriptedPeer peer([](const PeerRequest& r) {
        if (r.path.startsWith("/rest/v1/rpc/meu_perfil"))
            return PeerAnswer::json(
                200, profileJson(R"({"versao_minima":"1.10","aviso_texto":"  Manutenção  "})"));
        return idleBackend(r);
    });
    auto d = driver({QUrl(peer.base()), "pk"});
    d->appVersion = "1.2";
    run(d->loadProfile());
    EXPECT_TRUE(d->updateRequired());
    EXPECT_EQ(d->generalNotice(), (GeneralNotice{"  Manutenção  ", "laranja"}));
    const auto end = run(d->cycle(std::nullopt));
    EXPECT_FALSE(end.has_value());
    EXPECT_EQ(d->state(), CloudSyncState::failed(AppConfig::updateMessage));
    EXPECT_EQ(countPath(peer, "/rest/v1/rpc/arquivos_conferir"), 0);
    EXPECT_EQ(d->nextWait(), 30.0);
    EXPECT_EQ(d->nextWait(), 60.0);
    // A file cycle is not held back.
    EXPECT_FALSE(run(d->ensureFile(QString(64, u'a'))));
    EXPECT_EQ(countPath(peer, "/storage/v1/object/"), 1);
    d->appVersion = "1.10";
    EXPECT_FALSE(d->updateRequired());
}

TEST_F(Loop, AFileCycleThatCannotFetchTheFileSaysSo) {
    ScriptedPeer peer(idleBackend);
    auto d = driver({QUrl(peer.base()), "pk"});
    EXPECT_FALSE(run(d->ensureFile(QString(64, u'b'))));
    EXPECT_EQ(d->missingFiles(), 1);
    EXPECT_EQ(d->state(), CloudSyncState::idle());
    store->remove(CloudConfig{QUrl(peer.base()), "pk"}.base());
    auto signedOut = driver({QUrl(peer.base()), "pk"}, false);
    EXPECT_FALSE(run(signedOut->ensureFile(QString(64, u'b'))));
}
