// HTTP execution against scripted peers on loopback: redirects come back unfollowed, cookies are
// neither kept nor sent, bodies and headers go as the core built them, stalls end on the fake
// clock's time-out, and transport failures read as Portuguese texts without the address.
#include <gtest/gtest.h>

#include "../qt_print.h"
#include "ScriptedPeer.h"
#include "Support.h"
#include "cloud/CloudClient.h"
#include "support/Clock.h"

using namespace zavora;
using namespace cloudtest;

namespace {

// Builds a request with the public key in both headers. The body's emptiness is tested before the
// body is moved away, and an empty one gets no Content-Type. A timeout of 0 leaves the limit to
// the client; the stall test below finds it between 59 and 61 seconds.
CloudRequest request(const QString& method, const QString& url, QByteArray body = {},
                     double timeout = 0) {
    CloudRequest r;
    r.method = method;
    r.url = url;
    r.headers = {{"apikey", "pk"}, {"Authorization", "Bearer pk"}};
    if (!body.isEmpty())
        r.headers.append(QPair<QString, QString>("Content-Type", "application/json"));
    r.body = std::move(body);
    r.timeout = timeout;
    return r;
}

// The client is declared last because it is built over the clock and the transport, so it is also
// destroyed before them. Its configured address, port 1, plays no part in perform(): each request
// carries the full URL of the scripted peer it is meant for.
class Client : public ::testing::Test {
protected:
    FakeClock clock;
    RecordingNetwork net;
    CloudClient client{CloudConfig{QUrl("http://127.0.0.1:1"), "pk"}, &net, clock};

    CloudResponse perform(const CloudRequest& r, std::stop_token stop = {}) {
        return run(client.perform(r, stop));
    }
};

}  // namespace

TEST_F(Client, RedirectsComeBackAsTheyAreAndTheOtherHostHearsNothing) {
    ScriptedPeer elsewhere([](const PeerRequest&) { return PeerAnswer::json(200, "{}"); });
    const QByteArray target = (elsewhere.base() + "/roubar").toUtf8();
    // The target is a second live peer, so a followed redirect would show up as a connection there
    // and not just as a failed request.
    ScriptedPeer peer([&](const PeerRequest&) { return PeerAnswer::redirect(target); });
    // The body carries a password, which must not travel to another host whatever the method. A
    // 302 counts as an answer and not as a transport failure, so the network text stays empty.
    // Four methods make exactly four requests, with no repeats.
    for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
        const CloudResponse r =
            perform(request(method, peer.base() + "/auth/v1/token?grant_type=password",
                            R"({"password":"segredo"})"));
        EXPECT_EQ(r.status, 302) << method;
        EXPECT_TRUE(r.network.isEmpty());
    }
    EXPECT_EQ(peer.requests.size(), 4);
    EXPECT_EQ(elsewhere.connections, 0);
}

TEST_F(Client, HeadersAndBodiesGoAsBuiltAndCookiesAreNeitherKeptNorSent) {
    ScriptedPeer peer([](const PeerRequest&) {
        PeerAnswer a = PeerAnswer::json(200, "{}");
        // Both answers try to set a cookie. The second request goes through the same client, so a
        // cookie kept from the first would appear in its headers.
        a.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "sessao=roubada; Path=/"));
        return a;
    });
    // This GET is given a body on purpose: it must arrive without one, while the DELETE that
    // follows must keep its own, byte for byte.
    perform(request("GET", peer.base() + "/auth/v1/user", "corpo ignorado"));
    perform(request("DELETE", peer.base() + "/auth/v1/factors/x", R"({"a":1})"));
    ASSERT_EQ(peer.requests.size(), 2);
    const PeerRequest& get = peer.requests[0];
    EXPECT_EQ(get.method, QStringLiteral("GET"));
    EXPECT_TRUE(get.body.isEmpty());
    EXPECT_EQ(get.header("apikey"), QByteArray("pk"));
    EXPECT_EQ(get.header("Authorization"), QByteArray("Bearer pk"));
    const PeerRequest& del = peer.requests[1];
    EXPECT_EQ(del.method, QStringLiteral("DELETE"));
    EXPECT_EQ(del.body, QByteArray(R"({"a":1})"));
    EXPECT_EQ(del.header("Content-Type"), QByteArray("application/json"));
    EXPECT_TRUE(del.header("Cookie").isEmpty());
}

TEST_F(Client, AStalledAnswerEndsWhenTheTimeoutPassesOnTheClock) {
    ScriptedPeer peer([](const PeerRequest&) { return PeerAnswer::stall(); });
    bool finished = false;
    CloudResponse r;
    // The lambda stays in a named variable because the coroutine reaches its captures through the
    // lambda object, which has to outlive every suspension.
    auto body = [&]() -> QCoro::Task<void> {
        r = co_await client.perform(request("POST", peer.base() + "/rest/v1/rpc/x", "{}"));
        finished = true;
    };
    auto task = body();
    // The clock moves only once the peer holds the request, so the fake seconds count against an
    // exchange already under way.
    ASSERT_TRUE(waitFor([&] { return peer.requests.size() == 1; }));
    // The request set no time-out of its own. At 59 seconds it must still be waiting, and the next
    // step, to 61, takes it past the default limit without any real waiting.
    clock.advanceSeconds(59);
    EXPECT_FALSE(finished);
    clock.advanceSeconds(2);
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.network, QStringLiteral("tempo esgotado"));
}

TEST_F(Client, ALongTimeoutIsKeptAndAStopAbortsTheExchange) {
    ScriptedPeer peer([](const PeerRequest&) { return PeerAnswer::stall(); });
    std::stop_source stop;
    bool finished = false;
    CloudResponse r;
    auto body = [&]() -> QCoro::Task<void> {
        r = co_await client.perform(
            request("POST", peer.base() + "/storage/v1/object/b/u/f", "bytes", 600),
            stop.get_token());
        finished = true;
    };
    auto task = body();
    ASSERT_TRUE(waitFor([&] { return peer.requests.size() == 1; }));
    // 590 of the 600 seconds asked for have passed, far beyond the default limit that ended the
    // previous test, and the exchange must still be open. The text "cancelado" then shows that the
    // stop ended it and not the clock.
    clock.advanceSeconds(590);
    EXPECT_FALSE(finished);
    stop.request_stop();
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.network, QStringLiteral("cancelado"));
}

// Stopped the moment it was sent, before the event loop turned (as an owner that goes away or
// signs out right after starting a request): the exchange ends "cancelado" and the backend sees
// nothing of it, not even a connection; the next exchange goes through alone.
TEST_F(Client, AnExchangeStoppedBeforeItLeftNeverReachesThePeer) {
    ScriptedPeer peer([](const PeerRequest&) { return PeerAnswer::json(200, "{}"); });
    // The same exchange is stopped in two ways: through the token passed to perform(), and through
    // the CloudWork the client was built with. Each pass has its own work object, client and stop
    // source, while the peer and its counters carry over.
    for (const bool byOwner : {false, true}) {
        SCOPED_TRACE(byOwner ? "the owner's work stopped" : "the caller's stop");
        const int before = peer.connections;
        auto work = std::make_shared<CloudWork>();
        const CloudClient owned{client.config(), &net, clock, work};
        std::stop_source stop;
        bool finished = false;
        CloudResponse r;
        auto body = [&]() -> QCoro::Task<void> {
            r = co_await owned.perform(
                request("POST", peer.base() + "/rest/v1/cancelada", R"({"a":1})"),
                stop.get_token());
            finished = true;
        };
        auto task = body();
        // Nothing between starting the task and stopping it turns the event loop. The waitFor
        // below is the first to do so, and the exchange must finish there as cancelled.
        ASSERT_FALSE(finished);
        if (byOwner)
            work->stop();
        else
            stop.request_stop();
        ASSERT_TRUE(waitFor([&] { return finished; }));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.network, QStringLiteral("cancelado"));
        // Qt's network thread handles requests in order: once the next one is answered, the
        // stopped one would have connected.
        EXPECT_EQ(perform(request("GET", peer.base() + "/rest/v1/depois")).status, 200);
        // Only the follow-up request may connect: the count goes from 0 to 1 in the first pass and
        // from 1 to 2 in the second. The loop below also checks the requests left from the earlier
        // pass.
        EXPECT_EQ(peer.connections, before + 1);
        for (const PeerRequest& q : peer.requests) EXPECT_EQ(q.path, "/rest/v1/depois");
    }
}

TEST_F(Client, TransportFailuresArePortugueseTextsWithoutTheAddress) {
    ScriptedPeer dropping([](const PeerRequest&) { return PeerAnswer::drop(); });
    ScriptedPeer garbage([](const PeerRequest&) { return PeerAnswer::raw("lixo\r\n\r\n"); });
    const int closed = closedPort();
    struct Case {
        QString url;
        QString text;
    };
    // Each way of failing must map to a fixed Portuguese text with status 0. A dropped connection
    // and a reply that isn't HTTP read the same to the user; a port that refuses gets its own
    // text.
    const Case cases[] = {
        {dropping.base() + "/x", "a conexão caiu"},
        {garbage.base() + "/x", "a conexão caiu"},  // not HTTP, then closed
        {QStringLiteral("http://127.0.0.1:%1/x").arg(closed), "conexão recusada"},
    };
    for (const Case& c : cases) {
        const CloudResponse r = perform(request("POST", c.url, "{}"));
        EXPECT_EQ(r.status, 0) << c.url;
        EXPECT_EQ(r.network, c.text) << c.url;
        EXPECT_FALSE(r.network.contains(QStringLiteral("127.0.0.1")));
    }
}

TEST_F(Client, AddressesAndHeadersThatCannotBeSentNeverLeave) {
    // An empty address, one without a scheme, two schemes other than HTTP, and an HTTP address
    // without a host. The whole response is compared, so status and body must be empty too.
    for (const char* url :
         {"", "não é endereço", "file:///etc/passwd", "ftp://127.0.0.1/x", "http:///sem-host"}) {
        const CloudResponse r = perform(request("GET", url));
        EXPECT_EQ(r, (CloudResponse{0, {}, QStringLiteral("endereço inválido")})) << url;
    }
    ScriptedPeer peer([](const PeerRequest&) { return PeerAnswer::json(200, "{}"); });
    CloudRequest injected = request("GET", peer.base() + "/x");
    // The line break inside the value would start a second header on the wire, so the request must
    // be refused whole and not sent with the value trimmed.
    injected.headers.append(QPair<QString, QString>("Authorization", "Bearer a\r\nX-Injetado: 1"));
    EXPECT_EQ(perform(injected).network, QStringLiteral("cabeçalho inválido"));
    // Covers the five addresses above as well, since they went through the same recording
    // transport.
    EXPECT_TRUE(net.sent.isEmpty());
    EXPECT_EQ(peer.connections, 0);
}

TEST_F(Client, AnAccountActionHandsEveryStatusToTheCore) {
    // The profile call gets a 401 and any other path a 400, so the error each call ends with shows
    // how the core read that status and its body.
    ScriptedPeer peer([](const PeerRequest& r) {
        if (r.path.startsWith("/rest/v1/rpc/meu_perfil"))
            return PeerAnswer::json(401, R"({"code":"401","message":"JWT expired"})");
        return PeerAnswer::json(400, R"({"error_code":"invalid_credentials","msg":"Invalid"})");
    });
    // Account calls build their URLs from the client's configuration, so this test needs a client
    // that points at the peer instead of the fixture's.
    const CloudClient c(CloudConfig{QUrl(peer.base()), "pk"}, &net, clock);
    const CloudError login =
        failureOf(c.account(CloudAction::signIn, std::nullopt, {"a@b.example", "x"}));
    EXPECT_EQ(login, CloudError(CloudError::Kind::badLogin, "e-mail ou senha errados"));
    const CloudError profile = failureOf(c.account(
        CloudAction::profile, CloudSession::fromText(sessionText(), c.nowMs()), QStringList()));
    EXPECT_EQ(profile.kind(), CloudError::Kind::unauthorized);
    // The core refuses an unknown procedure name before anything is sent.
    const int before = peer.requests.size();
    const CloudError rpc = failureOf(c.account(
        CloudAction::rpc, CloudSession::fromText(sessionText(), c.nowMs()), {"drop_table", "{}"}));
    EXPECT_EQ(rpc, CloudError::refused("função desconhecida: drop_table"));
    EXPECT_EQ(peer.requests.size(), before);
}
