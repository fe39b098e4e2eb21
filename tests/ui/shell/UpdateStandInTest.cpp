// The update check over the live transport against an https stand-in on loopback, with a
// certificate the test makes and trusts: redirects whose Location is relative, an answer cut short
// of its length, and a feed that trickles one byte at a time while the hook's clock runs.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QJsonObject>
#include <QMap>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <chrono>

#include "Atualizador.h"
#include "ReleaseKey.h"
#include "Tasks.h"
#include "TempFolder.h"
#include "support/Clock.h"

using namespace zavora;
using namespace std::chrono_literals;

// A namespace of its own: the shell's test files are compiled together.
namespace update_stand_in {

namespace {

// Runs one of OpenSSL's PEM writers into a memory buffer. BIO_get_mem_data gives a pointer into
// the buffer the BIO owns, so the bytes are copied out before the BIO is freed.
QByteArray pem(const std::function<int(BIO*)>& write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

// A self-signed certificate for 127.0.0.1 and its key.
struct Certificate {
    QSslCertificate certificate;
    QSslKey key;
    // Built afresh for each test, so no key or expiring certificate has to be kept with the
    // sources. The fields and the extension go in before the signing, because the signature covers
    // them.
    Certificate() {
        EVP_PKEY* pkey = EVP_EC_gen("P-256");
        X509* x = X509_new();
        // X.509 counts versions from zero: 2 means version 3, which the extension below requires.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        // Valid from an hour ago to a day ahead by the system clock, which TLS goes by, and not by
        // the tests' fake clock.
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, which together with signing by its own key makes
        // the certificate self-signed.
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        // X509_add_ext stores a copy, so the extension made here still has to be freed.
        X509_add_ext(x, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(x, pkey, EVP_sha256());
        // Certificate and key pass from OpenSSL to Qt as PEM text, the encoding both Qt
        // constructors expect by default.
        certificate = QSslCertificate(pem([x](BIO* b) { return PEM_write_bio_X509(b, x); }));
        key = QSslKey(pem([pkey](BIO* b) {
                          return PEM_write_bio_PrivateKey(b, pkey, nullptr, nullptr, 0, nullptr,
                                                          nullptr);
                      }),
                      QSsl::Ec);
        X509_free(x);
        EVP_PKEY_free(pkey);
    }
};

// An https server on 127.0.0.1 answering by path: whole answers, answers cut short of their
// Content-Length (the connection then closes), and answers that announce a length and send one
// byte of it at each `trickle()`.
class StandIn : public QTcpServer {
public:
    struct Route {
        int status = 200;
        QByteArray headers;  // extra header lines, each ending in \r\n
        QByteArray body;
        qint64 announced = -1;  // Content-Length when not the body's size
        // For cut and trickles, `announced` must be set above the bytes sent; left at -1 the
        // length would match the body and the answer would not be short.
        enum { whole, cut, trickles } how = whole;
    };
    QMap<QByteArray, Route> routes;
    // The paths requested, in order of arrival, unknown ones included. The tests use it to show
    // that a refused address was not even asked for.
    QList<QByteArray> asked;

    // The default TLS configuration belongs to the whole process, so the old one is saved here and
    // put back by the destructor; otherwise tests that run later would trust this certificate too.
    explicit StandIn(const Certificate& c) {
        m_tls = QSslConfiguration::defaultConfiguration();
        m_tls.setLocalCertificate(c.certificate);
        m_tls.setPrivateKey(c.key);
        m_tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        // The client trusts the stand-in's certificate for the test's length.
        m_clientBefore = QSslConfiguration::defaultConfiguration();
        QSslConfiguration client = m_clientBefore;
        client.addCaCertificate(c.certificate);
        QSslConfiguration::setDefaultConfiguration(client);
        // No port is given, so the system picks a free one. url() therefore works only once the
        // constructor has run.
        listen(QHostAddress::LocalHost);
    }
    ~StandIn() override { QSslConfiguration::setDefaultConfiguration(m_clientBefore); }

    QString url(const QByteArray& path) const {
        return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()) + QString::fromLatin1(path);
    }
    // Counts the connections that were given a trickling answer; one that has closed since stays
    // in the count.
    qsizetype trickling() const { return m_trickling.size(); }
    void trickle() {
        // The list holds QPointers, so a socket deleted in the meantime reads as null and is
        // skipped.
        for (const QPointer<QSslSocket>& s : m_trickling)
            if (s) s->write("{");
    }

protected:
    // Overridden because QTcpServer would make a plain socket. The certificate and key must be set
    // before startServerEncryption begins the handshake.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setSslConfiguration(m_tls);
        // Shared with the lambda, so the bytes of an unfinished request last from one readyRead to
        // the next and go away with the connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // One read may bring part of a request or several of them, so each complete head is
            // taken off and answered and the rest stays. The requests are GETs without a body, so
            // the next head starts right after the blank line.
            for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
                const QByteArray head = buffer->left(end);
                buffer->remove(0, end + 4);
                // From "GET /canal.json HTTP/1.1" the second word is the path. value() gives an
                // empty path for a malformed line, which is answered with 404.
                answer(socket, head.split(' ').value(1));
            }
        });
        socket->startServerEncryption();
    }

private:
    void answer(QSslSocket* socket, const QByteArray& path) {
        asked << path;
        const Route r = routes.value(path, Route{404, {}, "nada"});
        const qint64 length = r.announced >= 0 ? r.announced : r.body.size();
        // The extra headers bring their own line ends, so the last \r\n is the blank line that
        // closes the head, even when there are none.
        socket->write("HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Length: " +
                      QByteArray::number(length) + "\r\n" + r.headers + "\r\n");
        // Only the head has gone out. The connection stays open and the body comes from trickle().
        if (r.how == Route::trickles) {
            m_trickling << socket;
            return;
        }
        socket->write(r.body);
        // disconnectFromHost sends what is still waiting to be written before it closes, so the
        // client gets the shortened body and then the end of the connection.
        if (r.how == Route::cut) socket->disconnectFromHost();
    }

    QSslConfiguration m_tls;
    QSslConfiguration m_clientBefore;
    QList<QPointer<QSslSocket>> m_trickling;
};

// The live transport, counting what reaches the hook's sinks.
class Counting : public UpdateTransport {
public:
    std::unique_ptr<UpdateTransport> live = UpdateTransport::live();
    qint64 received = 0;
    QCoro::Task<Response> get(QUrl url, Sink sink, std::stop_token stop) override {
        // Named, not a temporary of the awaited call (which this compiler would destroy twice).
        Sink counted = [this, sink](const QByteArray& piece) {
            // Counted before the sink is called, so a piece the sink turns down is counted as
            // well.
            received += piece.size();
            return sink(piece);
        };
        co_return co_await live->get(std::move(url), std::move(counted), std::move(stop));
    }
};

using Keys = velmora_test::ReleaseKey;

class Installed : public UpdateInstaller {
public:
    QStringList versions;
    // Installs nothing: it notes the version, so a test can tell whether and how often a download
    // got as far as the installer.
    std::optional<QString> install(const QString&, const QString& version) override {
        versions << version;
        return std::nullopt;
    }
};

// A fixed day for the hook's clock. The feed's expiry is reckoned from it, so the result does not
// depend on the day the tests run.
const QDateTime today = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);

// The hook over the live transport, its feed at `feedPath` on the stand-in.
struct Live {
    // The order of the members matters: the server takes the certificate in its constructor, and
    // the hook, declared last, is destroyed first, while the clock and server it uses still exist.
    Certificate certificate;
    StandIn server{certificate};
    Keys keys;
    FakeClock clock{today};
    velmora_test::TempFolder folder{"velmora-atualizacoes"};
    // Handed over to the hook in the constructor below. These plain pointers own nothing and serve
    // only to look inside while the hook lives.
    Counting* transport = new Counting;
    Installed* installer = new Installed;
    std::unique_ptr<Atualizador> hook;

    explicit Live(const QByteArray& feedPath) {
        hook = std::make_unique<Atualizador>(
            UpdateConfig::usable(server.url(feedPath), keys.publicKey.toBase64()),
            std::unique_ptr<UpdateTransport>(transport),
            std::unique_ptr<UpdateInstaller>(installer), QStringLiteral("1.4.2"),
            QString::fromStdString((folder / "Área de Trabalho/atualizações").string()), &clock);
    }

    // A signed feed announcing `package` at /v.deb.
    QByteArray feed(const QByteArray& package) const {
        // Size and hash are taken from the package given, so a test that serves the same bytes at
        // /v.deb meets the announcement.
        const QJsonObject announced{
            {"versao", "2.0.0"},
            {"url", server.url("/v.deb")},
            {"tipo", "deb"},
            {"tamanho", double(package.size())},
            {"sha256", QString::fromLatin1(
                           QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())},
            {"expira", today.addDays(7).toString(Qt::ISODate)}};
        return keys.signedFeed(announced);
    }

    // Gives an empty text when the check did not fail, so a test looking for a word in the message
    // fails then too.
    QString failureOfOffer() {
        const auto failure = velmora_test::failureOf<UpdateFailure>(hook->fetchOffer(), 20000);
        return failure ? failure->message : QString();
    }
};

}  // namespace

TEST(UpdateStandIn, ARelativeRedirectIsFollowedOnTheSameHost) {
    struct Case {
        QByteArray first;
        QByteArray location;  // "%1": the stand-in's port
        QByteArray then;      // empty: refused
    };
    // A leading slash resolves from the host's root, while "canal2" replaces the last part of the
    // path: /v1/canal.json leads to /v1/canal2. "//host" keeps https. The last two rows are
    // refused, one for another host name and one for leaving https.
    const Case cases[] = {
        {"/canal.json", "/canal2", "/canal2"},
        {"/v1/canal.json", "canal2", "/v1/canal2"},
        {"/canal.json", "//127.0.0.1:%1/x", "/x"},
        {"/canal.json", "//localhost:%1/x", ""},
        {"/canal.json", "http://127.0.0.1:%1/x", ""},
    };
    for (const Case& c : cases) {
        // A new server and hook for each row, so the list of requested paths starts empty.
        Live live(c.first);
        const QByteArray location =
            QByteArray(c.location).replace("%1", QByteArray::number(live.server.serverPort()));
        live.server.routes[c.first] = {302, "Location: " + location + "\r\n", {}};
        // All targets answer with a valid feed, in the refused rows too, so a refusal comes from
        // the redirect and not from a missing page.
        live.server.routes["/canal2"] = live.server.routes["/v1/canal2"] =
            live.server.routes["/x"] = {200, {}, live.feed("pacote")};
        if (c.then.isEmpty()) {
            EXPECT_TRUE(live.failureOfOffer().contains("recusada")) << location.toStdString();
            EXPECT_EQ(live.server.asked, QList<QByteArray>({c.first})) << location.toStdString();
            continue;
        }
        const auto offer = velmora_test::result(live.hook->fetchOffer(), 20000);
        ASSERT_TRUE(offer) << location.toStdString();
        EXPECT_EQ(offer->version, QStringLiteral("2.0.0"));
        EXPECT_EQ(live.server.asked, QList<QByteArray>({c.first, c.then}))
            << location.toStdString();

        // The package's address redirects the same way.
        live.server.routes["/v.deb"] = {302, "Location: " + location + "\r\n", {}};
        // The same targets now serve the package. From /v.deb the relative "canal2" leads to
        // /canal2, not /v1/canal2 as it did for the feed, so every path is filled again.
        live.server.routes["/canal2"] = live.server.routes["/v1/canal2"] =
            live.server.routes["/x"] = {200, {}, "pacote"};
        velmora_test::result(live.hook->downloadAndInstall(*offer), 20000);
        EXPECT_EQ(live.installer->versions, QStringList({"2.0.0"})) << location.toStdString();
    }
}

TEST(UpdateStandIn, AnAnswerCutShortOfItsLengthIsAFailedConnectionAndNeverRead) {
    Live live("/canal.json");
    // 6 bytes times 20000 make 120000; the cut download below sends 119000 of them.
    const QByteArray package = QByteArray("pacote").repeated(20000);
    const QByteArray feed = live.feed(package);
    live.server.routes["/canal.json"] = {200, {}, feed.left(feed.size() / 2), feed.size(),
                                         StandIn::Route::cut};
    const QString failure = live.failureOfOffer();
    EXPECT_TRUE(failure.contains("caiu")) << failure.toStdString();

    // The whole feed is served next to the same hook: the failed check must not keep a later one
    // from succeeding.
    live.server.routes["/canal.json"] = {200, {}, feed};
    const auto offer = velmora_test::result(live.hook->fetchOffer(), 20000);
    ASSERT_TRUE(offer);
    live.server.routes["/v.deb"] = {200, {}, package.left(package.size() - 1000), package.size(),
                                    StandIn::Route::cut};
    const auto cut = velmora_test::failureOf<UpdateFailure>(
        live.hook->downloadAndInstall(*offer), 20000);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->message.contains("caiu")) << cut->message.toStdString();
    EXPECT_TRUE(live.installer->versions.isEmpty());
}

// One byte every 20 s of the hook's clock: the transfer never idles long enough for a transfer
// time-out, and still the check ends at its deadline.
TEST(UpdateStandIn, AFeedThatTricklesEndsAtItsDeadline) {
    Live live("/canal.json");
    live.server.routes["/canal.json"] = {200, {}, {}, 10000, StandIn::Route::trickles};
    // Started without waiting for its end, because the test has to send bytes and move the clock
    // while the check is under way.
    auto check = velmora_test::start(live.hook->fetchOffer());
    ASSERT_TRUE(velmora_test::spinUntil([&] { return live.server.trickling() == 1; }, 20000));
    std::chrono::seconds passed{0};
    // At most three bytes, 60 s of the hook's clock. Each byte must have reached the hook before
    // the clock moves, so the transfer is seen to be alive at every step.
    for (int byte = 1; byte <= 3 && !check->done; ++byte) {
        live.server.trickle();
        ASSERT_TRUE(velmora_test::spinUntil([&] { return live.transport->received == byte; }, 20000))
            << "byte " << byte;
        live.clock.advance(20s);
        passed += 20s;
    }
    ASSERT_TRUE(velmora_test::spinUntil([&] { return check->done; }, 20000));
    // The clock moves in steps of 20 s, so the deadline may be overrun by up to one step.
    EXPECT_LE(passed, UpdateChecks::feedDeadline + 20s);
    const auto late = check->errorAs<UpdateFailure>();
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->message.contains("demorou demais")) << late->message.toStdString();
}

}  // namespace update_stand_in
