// The update hook: when it exists at all; that it reads only a feed signed with its key, offers
// only a signed version newer than the running one and nothing once the feed expired; that every
// address is https on the host it was asked of; that what it reads is bounded; and that only a
// package of the announced size and digest reaches the installer, under a name of its own.
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <stdexcept>

#include "Atualizador.h"
#include "ReleaseKey.h"
#include "Tasks.h"
#include "TempFolder.h"
#include "ZavoraUI/shell/Updates.h"
#include "support/Clock.h"

using namespace zavora;

namespace {

using Keys = velmora_test::ReleaseKey;

// One canned answer: a status, a redirect target, and a body given in pieces; an endless body
// repeats its piece until the sink refuses it (or a safety bound the test fails on).
struct Canned {
    // An address with no entry in the map gets this default, so a request the test did not foresee
    // ends as 404 with no body.
    int status = 404;
    QString location;
    QByteArray body;
    bool endless = false;
    bool hangs = false;  // no answer until the request is stopped
};

// Canned answers by address; records every address asked for and how much each sink took.
class FakeTransport : public UpdateTransport {
public:
    // Keyed by the text of QUrl::toString(), so an entry has to be written in the form the URL
    // prints itself.
    QMap<QString, Canned> answers;
    QStringList asked;
    // Counted before the sink answers, so the piece a sink refuses is included. Tests therefore
    // allow the limit plus one piece.
    qint64 handed = 0;  // bytes given to sinks
    bool throwOnGet = false;
    Clock* clock = nullptr;  // what a hanging answer waits on
    static constexpr qint64 piece = 16 * 1024;
    // Ends an endless body that no sink refused. In that case `stopped` stays false and `handed`
    // is far beyond the bounds the tests check.
    static constexpr qint64 safety = 64 * 1024 * 1024;

    QCoro::Task<Response> get(QUrl url, Sink sink, std::stop_token stop) override {
        // Recorded before anything can fail, so a request that throws still counts as asked.
        asked << url.toString();
        if (throwOnGet) throw std::runtime_error("transporte quebrado");
        // A copy, because the coroutine may stay suspended in the sleep below while a test
        // replaces the entry.
        const Canned c = answers.value(url.toString());
        Response r;
        // Checked before the status, so a hanging answer never delivers its 200. Only the stop
        // token, triggered by a deadline for example, makes it return within the time a test
        // covers, and then `cancelled` is set.
        if (c.hangs) {
            // A year on the clock, unless stopped first.
            r.cancelled = !co_await clock->sleep(std::chrono::hours(24 * 365), stop);
            co_return r;
        }
        r.status = c.status;
        r.location = c.location.toUtf8();
        // Redirects and errors return here without calling the sink, so only a 200 can hand over
        // bytes.
        if (c.status != 200) co_return r;
        qint64 sent = 0;
        for (;;) {
            // mid() past the end gives an empty array, which ends a finite body. An empty body
            // never reaches the sink at all. A body of 60000 bytes arrives as three pieces of
            // 16384 and one of 10848.
            QByteArray next = c.endless ? QByteArray(piece, 'x') : c.body.mid(sent, piece);
            if (next.isEmpty() || sent >= safety) break;
            sent += next.size();
            handed += next.size();
            if (!sink(next)) {
                r.stopped = true;
                break;
            }
        }
        co_return r;
    }
};

// Reads the package at the moment of the call, so a test compares the bytes the installer would
// really have seen, whatever happens to the file afterwards. It keeps the path too, for checks on
// name and permissions, and always reports success by returning no error text.
class FakeInstaller : public UpdateInstaller {
public:
    QList<QByteArray> installed;
    QStringList files;
    std::optional<QString> install(const QString& packageFile, const QString&) override {
        QFile f(packageFile);
        f.open(QIODevice::ReadOnly);
        installed << f.readAll();
        files << packageFile;
        return std::nullopt;
    }
};

// Runs a task to its end from ordinary test code. A wrapper coroutine awaits it and stores either
// the value or the exception, while the Qt event loop is pumped for at most five seconds. The
// exception is rethrown here, outside the coroutine, so callers can catch it in the usual way.
template <class T>
T await(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    // The lambda and its task are both named locals because the coroutine reaches `value`, `error`
    // and `done` through the lambda's captures. A temporary lambda would be gone after the first
    // suspension.
    auto w = wrapper();
    QTest::qWaitFor([&] { return done; }, 5000);
    if (error) std::rethrow_exception(error);
    return *value;
}

// The overload for tasks without a result, as std::optional cannot hold void. Being no template,
// it is preferred over the one above for Task<>.
void await(QCoro::Task<> task) {
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto w = wrapper();
    QTest::qWaitFor([&] { return done; }, 5000);
    if (error) std::rethrow_exception(error);
}

// Turns an UpdateFailure into its message, and an empty string means the task ended without one.
// Other exceptions pass through and fail the test, so an unexpected error is not mistaken for a
// refusal.
QString failureOf(QCoro::Task<> task) {
    try {
        await(std::move(task));
    } catch (const UpdateFailure& e) {
        return e.message;
    }
    return {};
}

Canned ok(const QByteArray& body) { return Canned{200, {}, body, false}; }
Canned endless() { return Canned{200, {}, {}, true}; }
// The target goes out as given, relative or absolute, since resolving it is part of what the tests
// check.
Canned redirect(const QString& to) { return Canned{302, to, {}, false}; }
Canned hanging() { return Canned{200, {}, {}, false, true}; }

const QString feedUrl = QStringLiteral("https://atualiza.velmora.example/canal.json");
// On the same host as the feed, so a test that wants another host has to name one itself.
const QString packageUrl = QStringLiteral("https://atualiza.velmora.example/velmora_2.0.0.deb");
// Fixed, so expiry cases do not depend on the day the tests run. Each Hook starts its clock here.
const QDateTime today = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);

QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }
QString sha256(const QByteArray& bytes) {
    return hex(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

// The announcement of `package` as `version` at `url`, expiring a week after today.
QJsonObject announcement(const QString& version, const QString& url, const QByteArray& package) {
    // These are the fields the reader requires. Tests take this valid object and change a single
    // field, so that a refusal can be traced to that field.
    QJsonObject o;
    o.insert("versao", version);
    o.insert("url", url);
    o.insert("tipo", "deb");
    // JSON numbers are doubles in Qt. Sizes up to 2^53 are held exactly, far above the packages
    // used here.
    o.insert("tamanho", double(package.size()));
    o.insert("sha256", sha256(package));
    // The time is in UTC, so the text ends in Z and carries its zone: 2026-12-24T12:00:00Z. An
    // expiry without a zone is refused as unreadable.
    o.insert("expira", today.addDays(7).toString(Qt::ISODate));
    return o;
}

QByteArray signedFeed(const Keys& keys, const QJsonObject& announced) {
    return keys.signedFeed(announced);
}

// A hook wired to a fake transport, installer and clock, with its own keys and folder. Order
// matters: `keys`, `clock` and `folder` are declared first because the constructor uses them, and
// `hook` comes last so that it is destroyed before the clock and folder it works with.
struct Hook {
    Keys keys;
    FakeClock clock{today};
    velmora_test::TempFolder folder{"velmora-atualizacoes"};
    // Created here but owned by `hook` once the constructor has run. The raw pointers remain only
    // for tests to set answers and read records, and are valid as long as `hook` is.
    FakeTransport* transport = new FakeTransport;
    FakeInstaller* installer = new FakeInstaller;
    std::unique_ptr<Atualizador> hook;
    // The default running version is 1.4.2, so an announced 2.0.0 counts as newer. Passing `key`
    // replaces the matching public key, which lets a test configure one that cannot be used.
    explicit Hook(const QString& version = QStringLiteral("1.4.2"),
                  std::optional<QString> key = std::nullopt) {
        // Set before any request can start, because a hanging answer dereferences it.
        transport->clock = &clock;
        // The feed address is padded with spaces on purpose: tests compare the addresses asked for
        // with the bare `feedUrl`, so they also prove that the trimmed form is used. The folder
        // path has spaces and accents to exercise the conversion of file names.
        hook = std::make_unique<Atualizador>(
            UpdateConfig::usable(QStringLiteral("  ") + feedUrl,
                                 key.value_or(QString::fromLatin1(keys.publicKey.toBase64()))),
            std::unique_ptr<UpdateTransport>(transport),
            std::unique_ptr<UpdateInstaller>(installer), version,
            QString::fromStdString((folder / "Área de Trabalho/atualizações").string()),
            &clock);
    }
    // Gives an empty string both when there is an offer and when there is nothing newer. Tests
    // that must tell these apart await fetchOffer() themselves.
    QString failureOfOffer() {
        try {
            await(hook->fetchOffer());
        } catch (const UpdateFailure& e) {
            return e.message;
        }
        return {};
    }
    // Hidden files are listed too, so a partial download under a dotted name would be noticed. A
    // folder that was never created gives an empty list.
    QStringList leftInFolder() const {
        return QDir(QString::fromStdString((folder / "Área de Trabalho/atualizações").string()))
            .entryList(QDir::Files | QDir::Hidden);
    }
};

}  // namespace

TEST(UpdateConfig, AnUpdaterExistsOnlyWithAKeyAndAnHttpsFeed) {
    struct Case {
        const char* feed;
        const char* key;
        bool usable;
    };
    // The scheme has to be written in lower case, and spaces and tabs around either value are
    // dropped. The content of the key is not judged here: "chave" passes, and a key of the wrong
    // length is refused only when a fetch is tried.
    const Case cases[] = {
        {"https://a.example/f.json", "chave", true},
        {"  \thttps://a.example/f.json\t ", " chave ", true},
        {"http://a.example/f.json", "chave", false},
        {"HTTPS://a.example/f.json", "chave", false},
        {"https://a.example/f.json", "   ", false},
        {"https://a.example/f.json", "", false},
        {"", "chave", false},
        {"\nhttps://a.example/f.json", "chave", false},  // line breaks are not trimmed
        {"https://", "chave", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateConfig::usable(c.feed, c.key).has_value(), c.usable)
            << c.feed << "|" << c.key;
    // Acceptance alone would not show which address is kept; this checks that the stored one has
    // lost its padding.
    EXPECT_EQ(UpdateConfig::usable("  https://a.example/f.json", "k")->feed,
              QUrl("https://a.example/f.json"));
}

TEST(Atualizador, WithoutAConfigurationThereIsNoCheckAction) {
    // The entry is global to the program, so it is emptied first; otherwise a value left by
    // another test could decide the result.
    Updates::check = nullptr;
    Atualizador none(std::nullopt, std::make_unique<FakeTransport>(),
                     std::make_unique<FakeInstaller>(), "1.0");
    EXPECT_FALSE(none.hasController());
    EXPECT_FALSE(Updates::check);
    {
        // The inner scope covers the hook's whole life: constructing it installs the action and
        // destroying it removes the action again, so the menu cannot call into a hook that is
        // gone.
        Hook h;
        EXPECT_TRUE(h.hook->hasController());
        EXPECT_TRUE(Updates::check);
    }
    EXPECT_FALSE(Updates::check);
}

TEST(Atualizador, OnlyDottedDigitsAreVersionsAndAnUnreadableOneIsNeverOlder) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.10.0", "1.9.3", true},
        {"2", "1.9", true},
        {"1.4.2.1", "1.4.2", true},
        {"1.4.2", "1.4.2", false},
        {"1.4", "1.4.1", false},
        {"1.x", "1.0", false},
        {"2.0.0", "1.4.2-rc1", false},  // the running version cannot be read: nothing is offered
        {"2.0.0", "", false},
        {"1.0.0", "1.4.2-rc1", false},
        {" 2", "1.0", false},
        {"+2", "1.0", false},
        {"2 ", "1.0", false},
        {"-2", "1.0", false},
        {"2.", "1.0", false},
        {".2", "1.0", false},
        {"1..2", "1.0", false},
        {"١.٢", "1.0", false},  // digits of another script
        {"1234567890", "1.0", false},  // a part of ten digits
        {"999999999", "1.0", true},
        {"1.2.3.4.5", "1.0", false},  // five parts
        {"99999999999999999999", "1.0", false},
        // Only the program's own form: no leading zeros in a part.
        {"01.04.03", "1.0", false},
        {"1.04", "1.0", false},
        {"2.00", "1.0", false},
        {"00", "0.1", false},
        {"2.0.0", "01.4.2", false},
        {"0.1", "0.0.9", true},
        {"10.0", "9.9", true},
        {"1.0.10", "1.0.9", true},
        {"2.0", "1.0", true},
        {"2.0\n", "1.0", false},
        {"2.\u00a00", "1.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateChecks::newer(QString::fromUtf8(c.candidate), QString::fromUtf8(c.current)),
                  c.newer)
            << c.candidate << " vs " << c.current;
}

TEST(UpdateChecks, AVersionInAnotherFormIsNeitherOfferedNorNamedAFile) {
    Keys keys;
    // Taken from the same key pair that signs below, so the signature holds in each round and only
    // the form of the version can cause the refusal.
    const UpdateConfig config = *UpdateConfig::usable(feedUrl, keys.publicKey.toBase64());
    for (const char* version : {"01.04.03", "2.01", "+2.0", " 2.0", "2.0 "}) {
        const QByteArray feed = signedFeed(keys, announcement(version, packageUrl, "p"));
        try {
            UpdateChecks::offerOf(feed, config, QStringLiteral("1.4.2"), today);
            // Reached only when nothing was thrown. A version that is readable but not newer gives
            // an empty result, while one in another form must throw.
            ADD_FAILURE() << version << " foi aceita";
        } catch (const UpdateFailure& e) {
            EXPECT_TRUE(e.message.contains("ilegível")) << version << ": "
                                                        << e.message.toStdString();
        }
    }
    // The counterpart: with the same key and address, a well-formed version gets through, so the
    // refusals above come from the form alone.
    const auto offer = UpdateChecks::offerOf(signedFeed(keys, announcement("1.10.0", packageUrl, "p")),
                                             config, QStringLiteral("1.4.2"), today);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, QStringLiteral("1.10.0"));
}

// A redirect's Location as sent, relative or not, against the address it answered; then the
// same-host, https-only rule.
TEST(UpdateChecks, ARedirectIsResolvedAgainstTheAddressAskedThenKeptOnItsHost) {
    // `first` is the address whose host must be kept throughout, while `deeper` is one reached on
    // the way. Relative locations resolve against the address that answered: "../c2.json" from
    // /a/b/canal.json gives /a/c2.json.
    const QUrl first(QStringLiteral("https://atualiza.velmora.example/canal.json"));
    const QUrl deeper(QStringLiteral("https://atualiza.velmora.example/a/b/canal.json"));
    struct Case {
        QUrl asked;
        const char* location;
        const char* goesTo;  // empty: refused
    };
    // Naming port 443 is the same as naming none for https, so it is accepted, whereas 8443 counts
    // as another place. An empty or unparsable Location is refused instead of leading back to the
    // address asked.
    const Case cases[] = {
        {first, "/canal2", "https://atualiza.velmora.example/canal2"},
        {deeper, "canal2", "https://atualiza.velmora.example/a/b/canal2"},
        {deeper, "../c2.json?v=2", "https://atualiza.velmora.example/a/c2.json?v=2"},
        {first, "//atualiza.velmora.example/x", "https://atualiza.velmora.example/x"},
        {first, "https://atualiza.velmora.example:443/y", "https://atualiza.velmora.example:443/y"},
        {first, "//outro.example/x", ""},
        {first, "//atualiza.velmora.example:8443/x", ""},
        {first, "http://atualiza.velmora.example/x", ""},
        {first, "https://outro.example/canal2", ""},
        {first, "", ""},
        {first, "https://[::1", ""},
    };
    for (const Case& c : cases) {
        QString failure;
        QUrl target;
        try {
            // The third argument is `first` in each case, also when `deeper` was asked, so the
            // host is compared with where the chain began.
            target = UpdateChecks::redirectTarget(c.asked, c.location, first);
        } catch (const UpdateFailure& e) {
            failure = e.message;
        }
        // An empty `goesTo` begins with the terminating zero, which marks the cases that have to
        // throw.
        if (*c.goesTo) {
            EXPECT_EQ(target, QUrl(QString::fromUtf8(c.goesTo))) << c.location;
            EXPECT_TRUE(failure.isEmpty()) << c.location << ": " << failure.toStdString();
        } else {
            EXPECT_FALSE(failure.isEmpty()) << c.location << " foi para "
                                            << target.toString().toStdString();
        }
    }
}

TEST(Atualizador, ASignedFeedIsFetchedFromExactlyTheValidatedAddressAndRead) {
    Hook h;
    const QByteArray package = "pacote";
    h.transport->answers[feedUrl] =
        ok(signedFeed(h.keys, announcement("2.0.0", packageUrl, package)));
    const std::optional<UpdateOffer> offer = await(h.hook->fetchOffer());
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, QStringLiteral("2.0.0"));
    EXPECT_EQ(offer->package, QUrl(packageUrl));
    // Size and digest come from the signed announcement. The package has not been fetched yet, and
    // downloadAndInstall() will hold it to these values.
    EXPECT_EQ(offer->size, package.size());
    EXPECT_EQ(hex(offer->sha256), sha256(package));
    // One request and no more: checking for an offer does not touch the package.
    EXPECT_EQ(h.transport->asked, QStringList({feedUrl}));
}

TEST(Atualizador, NoOfferWhenTheSignedVersionIsNotNewer) {
    Hook h;
    // An equal version is no failure, so the result is empty and await() does not throw.
    h.transport->answers[feedUrl] = ok(signedFeed(h.keys, announcement("1.4.2", packageUrl, "p")));
    EXPECT_FALSE(await(h.hook->fetchOffer()));
    // An old signed feed replayed: still nothing to offer.
    h.transport->answers[feedUrl] = ok(signedFeed(h.keys, announcement("1.0.0", packageUrl, "p")));
    EXPECT_FALSE(await(h.hook->fetchOffer()));
}

// What an attacker who holds old signed material, but not the key, can put in a feed: each is
// refused before anything else is fetched, and nothing is offered.
TEST(Atualizador, AFeedNotSignedAsAWholeIsRefusedBeforeAnythingIsDownloaded) {
    Hook h;
    Keys other;
    const QByteArray oldPackage = "velmora 1.0.0";
    const QJsonObject genuineOld = announcement("1.0.0", packageUrl, oldPackage);
    // A signature covers exact bytes, not the JSON meaning, so the announcement is serialized once
    // and these very bytes are signed below.
    const QByteArray genuineOldData = QJsonDocument(genuineOld).toJson(QJsonDocument::Compact);

    QJsonObject raised = genuineOld;  // the old announcement under a new version number
    // 99.0.0 is far above the running 1.4.2, so the comparison of versions cannot be what stops
    // this feed. Only the signature can.
    raised.insert("versao", "99.0.0");
    QJsonObject raisedFeed;
    // The feed's form is visible here: `dados` holds the announcement's bytes in base64 and
    // `assinatura` the signature over those bytes. This one pairs the raised data with the genuine
    // signature of the old data.
    raisedFeed.insert("dados", QString::fromLatin1(
                                   QJsonDocument(raised).toJson(QJsonDocument::Compact).toBase64()));
    raisedFeed.insert("assinatura", QString::fromLatin1(h.keys.sign(genuineOldData).toBase64()));

    QJsonObject unsignedFeed;  // the announcement without a signature
    unsignedFeed.insert("dados", QString::fromLatin1(
                                     QJsonDocument(announcement("99.0.0", packageUrl, oldPackage))
                                         .toJson(QJsonDocument::Compact)
                                         .toBase64()));

    QJsonObject oldShape;  // the old feed: a version and the genuine signature of the old package
    oldShape.insert("versao", "99.0.0");
    oldShape.insert("url", packageUrl);
    // The signature is genuine but made over the package's bytes, and there is no `dados` field,
    // so this feed fails as unreadable.
    oldShape.insert("assinatura", QString::fromLatin1(h.keys.sign(oldPackage).toBase64()));

    struct Case {
        const char* what;
        QByteArray feed;
        const char* says;
    };
    // The expected words tell the stages apart: "ilegível" for a wrong structure, "não está
    // assinado" for a signature that is absent, and "não confere" for one that does not match the
    // data or the key.
    const Case cases[] = {
        {"raised version", QJsonDocument(raisedFeed).toJson(), "não confere"},
        {"no signature", QJsonDocument(unsignedFeed).toJson(), "não está assinado"},
        {"old shape", QJsonDocument(oldShape).toJson(), "ilegível"},
        {"another key", signedFeed(other, announcement("99.0.0", packageUrl, oldPackage)),
         "não confere"},
        {"not json", "versao=99", "ilegível"},
    };
    for (const Case& c : cases) {
        // Cleared in each round, so the check below sees only this round's requests and a package
        // fetched after a refusal would show up.
        h.transport->asked.clear();
        h.transport->answers[feedUrl] = ok(c.feed);
        const QString failure = h.failureOfOffer();
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.says))) << c.what << ": "
                                                                 << failure.toStdString();
        EXPECT_EQ(h.transport->asked, QStringList({feedUrl})) << c.what;
    }
    EXPECT_TRUE(h.installer->installed.isEmpty());
}

TEST(Atualizador, AnExpiredOrMalformedAnnouncementOffersNothing) {
    Hook h;
    const QByteArray package = "pacote";
    // Builds a valid announcement, changes or removes one field, and signs it afresh. The
    // signature therefore always matches, and the failure comes from the field itself. An
    // undefined value stands for removal.
    const auto failureWith = [&](const char* field, const QJsonValue& value) {
        QJsonObject a = announcement("2.0.0", packageUrl, package);
        if (value.isUndefined())
            a.remove(field);
        else
            a.insert(field, value);
        h.transport->answers[feedUrl] = ok(signedFeed(h.keys, a));
        return h.failureOfOffer();
    };
    EXPECT_TRUE(failureWith("expira", today.addSecs(-1).toString(Qt::ISODate)).contains("venceu"));
    // The moment of expiry already counts as expired: an announcement is valid only while the
    // clock is strictly before it.
    EXPECT_TRUE(failureWith("expira", today.toString(Qt::ISODate)).contains("venceu"));
    EXPECT_TRUE(failureWith("url", "http://atualiza.velmora.example/v.deb").contains("https"));
    struct Bad {
        const char* field;
        QJsonValue value;
    };
    // Each value breaks one rule. "6" is the right size of `pacote` but is text, 1.5 is no whole
    // number, 1e12 lies above the accepted size, and 64 times "g" has the length of a SHA-256
    // digest without being hex.
    const Bad bad[] = {
        {"expira", QJsonValue::Undefined},
        {"expira", "2027-01-01T00:00:00"},  // no zone: the computer's clock would decide
        {"expira", "amanhã"},
        {"versao", "2.0.0-beta"},
        {"versao", QJsonValue::Undefined},
        {"tipo", "desktop"},
        {"tipo", "sh"},
        {"tamanho", 0},
        {"tamanho", -5},
        {"tamanho", 1.5},
        {"tamanho", "6"},
        {"tamanho", 1e12},
        {"sha256", "abc"},
        {"sha256", QString(64, u'g')},
        {"sha256", QJsonValue::Undefined},
    };
    for (const Bad& b : bad)
        EXPECT_TRUE(failureWith(b.field, b.value).contains("ilegível"))
            << b.field << "=" << QJsonDocument(QJsonArray{b.value}).toJson().toStdString();
    // The package's address was never asked for in any of these rounds.
    EXPECT_EQ(h.transport->asked.filter("velmora_2.0.0.deb").size(), 0);
}

TEST(Atualizador, AKeyThatIsNotThirtyTwoBytesOrAnUnreadableRunningVersionFetchesNothing) {
    {
        // One byte short of the 32 a public key needs. It is valid base64, so it is the decoded
        // length that has to be checked.
        Hook h("1.4.2", QString::fromLatin1(QByteArray(31, 'k').toBase64()));
        EXPECT_TRUE(h.failureOfOffer().contains("chave")) << h.failureOfOffer().toStdString();
        EXPECT_TRUE(h.transport->asked.isEmpty());
    }
    {
        Hook h("1.4.2", QStringLiteral("não é base64!"));
        EXPECT_FALSE(h.failureOfOffer().isEmpty());
        EXPECT_TRUE(h.transport->asked.isEmpty());
    }
    for (const char* version : {"1.4.2-rc1", "", " 1.4"}) {
        Hook h(version);
        // A signed feed with a much higher version is ready to be served, so the empty list of
        // requests shows that the running version is checked before anything is fetched.
        h.transport->answers[feedUrl] = ok(signedFeed(h.keys, announcement("9.0", packageUrl, "p")));
        EXPECT_TRUE(h.failureOfOffer().contains("não pôde ser lida")) << version;
        EXPECT_TRUE(h.transport->asked.isEmpty()) << version;
    }
}

TEST(Atualizador, RequestsStayOnTheHostTheyWereMadeTo) {
    Hook h;
    const QByteArray package = "pacote";
    // Another host by full address, another host by an address without a scheme, another port, and
    // plain http on the right host: each changes one thing the rule guards.
    const QStringList elsewhere = {QStringLiteral("https://outro.example/canal.json"),
                                   QStringLiteral("//outro.example/canal.json"),
                                   QStringLiteral("https://atualiza.velmora.example:8443/c.json"),
                                   QStringLiteral("http://atualiza.velmora.example/canal.json")};
    for (const QString& to : elsewhere) {
        h.transport->asked.clear();
        h.transport->answers[feedUrl] = redirect(to);
        EXPECT_TRUE(h.failureOfOffer().contains("recusada")) << to.toStdString();
        // The target was not asked even once; the refusal comes before the request, not after its
        // answer.
        EXPECT_EQ(h.transport->asked, QStringList({feedUrl})) << to.toStdString();
    }
    // On the same host a redirect is followed, for the feed and for the package.
    const QString moved = QStringLiteral("https://atualiza.velmora.example/v2/canal.json");
    // A relative redirect, answered by the entry for `moved` only if it is resolved to the full
    // address.
    h.transport->answers[feedUrl] = redirect(QStringLiteral("/v2/canal.json"));
    h.transport->answers[moved] = ok(signedFeed(h.keys, announcement("2.0.0", packageUrl, package)));
    const std::optional<UpdateOffer> offer = await(h.hook->fetchOffer());
    ASSERT_TRUE(offer);

    h.transport->answers[packageUrl] = redirect("https://espelho.example/velmora_2.0.0.deb");
    // The other host would serve exactly the announced bytes, so size and digest would match. The
    // refusal can only come from the host.
    h.transport->answers["https://espelho.example/velmora_2.0.0.deb"] = ok(package);
    EXPECT_TRUE(failureOf(h.hook->downloadAndInstall(*offer)).contains("recusada"));
    EXPECT_FALSE(h.transport->asked.contains("https://espelho.example/velmora_2.0.0.deb"));
    EXPECT_TRUE(h.installer->installed.isEmpty());

    const QString sameHost = QStringLiteral("https://atualiza.velmora.example/pub/v.deb");
    h.transport->answers[packageUrl] = redirect(sameHost);
    h.transport->answers[sameHost] = ok(package);
    // The same offer is used again after the refused attempt, so a failed download neither uses it
    // up nor blocks the next one.
    EXPECT_EQ(failureOf(h.hook->downloadAndInstall(*offer)), QString());
    ASSERT_EQ(h.installer->installed.size(), 1);
    EXPECT_EQ(h.installer->installed[0], package);
}

TEST(Atualizador, TheVerifiedPackageIsNamedByItsSignedTypeAndKeptPrivate) {
    Hook h;
    // 95000 bytes, more than one piece of the transport, so the file is put together from several
    // writes before it is checked.
    const QByteArray package = QByteArray("conteúdo do pacote").repeated(5000);
    // Decoded, this path climbs out of the folder and ends in .desktop. The file's name must come
    // from the signed version and type instead, which gives velmora-2.0.0.deb.
    const QString sneaky =
        QStringLiteral("https://atualiza.velmora.example/..%2F..%2Fvelmora.desktop");
    h.transport->answers[feedUrl] = ok(signedFeed(h.keys, announcement("2.0.0", sneaky, package)));
    const std::optional<UpdateOffer> offer = await(h.hook->fetchOffer());
    ASSERT_TRUE(offer);
    // The key is printed from the offer's own URL, because the percent-encoded path has to match
    // what the transport looks up.
    h.transport->answers[offer->package.toString()] = ok(package);
    EXPECT_EQ(failureOf(h.hook->downloadAndInstall(*offer)), QString());
    ASSERT_EQ(h.installer->installed.size(), 1);
    EXPECT_EQ(h.installer->installed[0], package);
    EXPECT_EQ(QFileInfo(h.installer->files[0]).fileName(), QStringLiteral("velmora-2.0.0.deb"));
    // Exactly one file remains, so no temporary one is left beside it. The package itself stays
    // after the installer has returned.
    EXPECT_EQ(h.leftInFolder(), QStringList({"velmora-2.0.0.deb"}));
    // 0x0077 covers the read, write and execute bits of group and others in Qt's permission flags.
    // None may be set, so only the owner can reach the package.
    EXPECT_EQ(QFile::permissions(h.installer->files[0]) & 0x0077, QFileDevice::Permissions());
}

TEST(Atualizador, APackageOtherThanTheAnnouncedOneIsNeverInstalledNorKept) {
    Hook h;
    const QByteArray package = QByteArray("pacote").repeated(10000);
    h.transport->answers[feedUrl] =
        ok(signedFeed(h.keys, announcement("2.0.0", packageUrl, package)));
    const std::optional<UpdateOffer> offer = await(h.hook->fetchOffer());
    ASSERT_TRUE(offer);
    struct Case {
        const char* what;
        Canned answer;
        const char* says;
    };
    QByteArray changed = package;
    // The length stays the same and byte 100 was a 't', so only the digest can notice the change.
    changed[100] = 'X';
    // The announced size is 60000. One byte less is incomplete. Six more are noticed in the fourth
    // piece, when the total reaches 60006, and the endless body in the same piece, at 65536.
    const Case cases[] = {
        {"changed byte", ok(changed), "não confere"},
        {"short", ok(package.left(package.size() - 1)), "incompleto"},
        {"longer", ok(package + "a mais"), "maior"},
        {"endless", endless(), "maior"},
    };
    for (const Case& c : cases) {
        // The counter adds up over requests, so it is reset to make the bound below apply to this
        // download alone.
        h.transport->handed = 0;
        h.transport->answers[packageUrl] = c.answer;
        const QString failure = failureOf(h.hook->downloadAndInstall(*offer));
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.says))) << c.what << ": "
                                                                 << failure.toStdString();
        // Nothing past the announced size is taken in.
        EXPECT_LE(h.transport->handed, package.size() + FakeTransport::piece) << c.what;
        // Checked after each case, so a rejected file is removed at once and not merely replaced
        // by the next download.
        EXPECT_TRUE(h.leftInFolder().isEmpty()) << c.what;
    }
    EXPECT_TRUE(h.installer->installed.isEmpty());
}

TEST(Atualizador, AnEndlessFeedIsCutAtItsLimit) {
    Hook h;
    h.transport->answers[feedUrl] = endless();
    EXPECT_TRUE(h.failureOfOffer().contains("grande demais"));
    // The piece that crosses the limit has been counted although it was refused, hence one piece
    // of allowance.
    EXPECT_LE(h.transport->handed, UpdateChecks::maxFeedBytes + FakeTransport::piece);
}

TEST(Atualizador, ACheckThatFailsInAnyWayEndsAndTheNextOneRuns) {
    Hook h;
    // Throws std::runtime_error and not UpdateFailure, so the check has to end on errors it does
    // not expect as well. Otherwise checking() would stay true and no later check could start.
    h.transport->throwOnGet = true;
    h.hook->checkInteractively(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.hook->checking(); }, 5000));
    EXPECT_EQ(h.transport->asked.size(), 1);
    h.hook->checkInteractively(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.hook->checking(); }, 5000));
    // A second request proves that the next check really ran and was not turned away as still in
    // progress.
    EXPECT_EQ(h.transport->asked.size(), 2);
    // Boxes left open would be seen by later tests that look through the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w)) w->close();
}

// The live transport against a server on loopback that never stops sending: a redirect's body
// and a body the sink refuses are both cut short, and the request ends.
TEST(UpdateTransport, TheLiveTransportStopsReadingAnEndlessBody) {
    // Neither head gives a Content-Length, so the body lasts until the connection closes, which
    // this server does not do by itself.
    for (const QByteArray head : {QByteArray("HTTP/1.1 302 Found\r\nLocation: /outro\r\n\r\n"),
                                  QByteArray("HTTP/1.1 200 OK\r\n\r\n")}) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        qint64 sent = 0;
        bool overflow = false;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            // The socket pointer is captured by value because it is a local of the connection
            // handler, while this function runs again later for each bytesWritten.
            const auto more = [&, s] {
                // Gives up after 256 MiB. A client that kept reading would then fail the test
                // instead of keeping it running.
                if (sent > 256 * 1024 * 1024) {
                    overflow = true;
                    s->abort();
                    return;
                }
                // At most about 1.25 MiB wait in the socket's buffer. Further data is added only
                // as the client takes some in, so `sent` follows what is really being read.
                if (s->bytesToWrite() < 1024 * 1024) {
                    const QByteArray chunk(256 * 1024, 'z');
                    s->write(chunk);
                    sent += chunk.size();
                }
            };
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, head, more] {
                s->readAll();
                s->write(head);
                more();
            });
            QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        });
        auto transport = UpdateTransport::live();
        qint64 taken = 0;
        // Plain http works here, so the https rule is kept by the checks on addresses and not by
        // the transport.
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/canal.json").arg(server.serverPort()));
        const UpdateTransport::Response r = await(transport->get(
            url,
            [&](const QByteArray& p) {
                // Adds the piece before judging it, so `taken` includes the refused one. The bound
                // below allows 64 KiB for it beyond the 100 KiB limit.
                taken += p.size();
                return taken <= 100 * 1024;
            },
            {}));
        EXPECT_FALSE(overflow) << head.toStdString();
        // True for the redirect as well: its body is cut although the sink has not reached its
        // limit, so the transport itself must end it.
        EXPECT_TRUE(r.stopped) << head.toStdString();
        EXPECT_LE(taken, 100 * 1024 + 64 * 1024) << head.toStdString();
    }
}

// The feed, redirects included, has its deadline; the package one by its size at the minimum
// pace. Both run on the hook's clock, whatever the transport does meanwhile.
TEST(Atualizador, TheFeedAndThePackageEachEndByTheirOwnDeadline) {
    using namespace std::chrono_literals;
    Hook h;
    h.transport->answers[feedUrl] = hanging();
    auto feed = velmora_test::start(h.hook->fetchOffer());
    // One second before the deadline the request is still pending, and two seconds later it is one
    // second past. Testing both sides pins the deadline instead of only showing that there is one.
    h.clock.advance(UpdateChecks::feedDeadline - 1s);
    EXPECT_FALSE(feed->done);
    h.clock.advance(2s);
    ASSERT_TRUE(feed->done);
    const auto late = feed->errorAs<UpdateFailure>();
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->message.contains("demorou demais")) << late->message.toStdString();

    // Filled in by hand, since the feed of this hook hangs and a package of 10 MiB is not needed:
    // nothing is delivered, so size only sets the deadline and the digest is never compared.
    UpdateOffer offer;
    offer.version = QStringLiteral("2.0.0");
    offer.package = QUrl(packageUrl);
    offer.type = QStringLiteral("deb");
    offer.size = 10 * 1024 * 1024;  // 320 s at 32 KiB/s, after the feed's 30 s
    offer.sha256 = QByteArray(32, 'x');
    h.transport->answers[packageUrl] = hanging();
    auto package = velmora_test::start(h.hook->downloadAndInstall(offer));
    // The deadline is 30 + 10485760 / 32768 = 350 s. At 349 s the download is still running and at
    // 351 s it has ended.
    h.clock.advance(349s);
    EXPECT_FALSE(package->done);
    h.clock.advance(2s);
    ASSERT_TRUE(package->done);
    const auto slow = package->errorAs<UpdateFailure>();
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->message.contains("demorou demais")) << slow->message.toStdString();
    EXPECT_TRUE(h.leftInFolder().isEmpty());
    EXPECT_TRUE(h.installer->installed.isEmpty());
}

// While a check runs, asking again says what it is doing instead of nothing; once it ended, a new
// one starts.
TEST(Atualizador, ASecondRequestWhileACheckRunsSaysSo) {
    using namespace std::chrono_literals;
    // Only visible boxes count, since a closed one may remain among the top-level widgets until it
    // is deleted.
    const auto boxes = [] {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                texts << box->text();
        return texts;
    };
    const auto closeBoxes = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) w->close();
        // Deletion requested with deleteLater() normally waits for the event loop. Sending these
        // events now removes closed boxes before the test goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Removes what earlier tests may have left, as the exact counts below would otherwise include
    // it.
    closeBoxes();
    Hook h;
    h.transport->answers[feedUrl] = hanging();
    // Goes through the global entry that constructing the Hook installed, so the path from menu to
    // hook is covered too.
    Updates::check();  // as the menu does
    ASSERT_TRUE(h.hook->checking());
    EXPECT_TRUE(boxes().isEmpty());
    h.hook->checkInteractively(nullptr);
    // Still one request: the second call only reports on the running check and starts nothing.
    EXPECT_EQ(h.transport->asked.size(), 1);
    const QStringList said = boxes();
    ASSERT_EQ(said.size(), 1) << said.join(" | ").toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Procurando atualizações…"))) << said[0].toStdString();
    closeBoxes();

    // The hanging answer would last a year, so it is the feed's deadline that ends this check.
    h.clock.advance(UpdateChecks::feedDeadline + 1s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.hook->checking(); }, 5000));
    const QStringList ended = boxes();
    // Just the failure's own box, since the progress message was closed above.
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended[0].contains("demorou demais")) << ended[0].toStdString();
    closeBoxes();
    h.hook->checkInteractively(nullptr);
    EXPECT_EQ(h.transport->asked.size(), 2);
    EXPECT_TRUE(h.hook->checking());
    // Lets the second check run into its deadline too, so that the hook is not destroyed with a
    // request still pending.
    h.clock.advance(UpdateChecks::feedDeadline + 1s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.hook->checking(); }, 5000));
    closeBoxes();
}
