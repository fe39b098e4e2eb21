// The update hook: when it exists at all, that it fetches exactly the address it validated, that
// every address must be https (the package and any redirect), and that only a package whose
// signature verifies reaches the installer.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "Atualizador.h"
#include "ZavoraUI/shell/Updates.h"

using namespace zavora;

namespace {

struct Keys {
    QByteArray publicKey;
    EVP_PKEY* key = nullptr;
    Keys() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        size_t n = 32;
        publicKey.resize(32);
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()), &n);
    }
    ~Keys() { EVP_PKEY_free(key); }
    QByteArray sign(const QByteArray& data) const {
        QByteArray sig(64, '\0');
        size_t n = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return sig;
    }
};

// Canned answers by address; records every address asked for.
class FakeTransport : public UpdateTransport {
public:
    QMap<QString, Response> answers;
    QStringList asked;
    QCoro::Task<Response> get(QUrl url) override {
        asked << url.toString();
        const Response r = answers.value(url.toString(), Response{404, {}, {}, {}});
        co_return r;
    }
};

class FakeInstaller : public UpdateInstaller {
public:
    QList<QByteArray> installed;
    QStringList names;
    std::optional<QString> install(const QByteArray& package, const QString& fileName,
                                   const QString&) override {
        installed << package;
        names << fileName;
        return std::nullopt;
    }
};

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
    auto w = wrapper();
    QTest::qWaitFor([&] { return done; }, 5000);
    if (error) std::rethrow_exception(error);
    return *value;
}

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

QString failureOf(QCoro::Task<> task) {
    try {
        await(std::move(task));
    } catch (const UpdateFailure& e) {
        return e.message;
    }
    return {};
}

UpdateTransport::Response ok(const QByteArray& body) { return {200, body, {}, {}}; }
UpdateTransport::Response redirect(const QString& to) { return {302, {}, QUrl(to), {}}; }

QByteArray feed(const QString& version, const QString& url, const QByteArray& signature) {
    QJsonObject o;
    o.insert("versao", version);
    o.insert("url", url);
    o.insert("assinatura", QString::fromLatin1(signature.toBase64()));
    return QJsonDocument(o).toJson();
}

const QString feedUrl = QStringLiteral("https://atualiza.velmora.example/canal.json");
const QString packageUrl = QStringLiteral("https://atualiza.velmora.example/velmora_2.0.0.deb");

struct Hook {
    Keys keys;
    FakeTransport* transport = new FakeTransport;
    FakeInstaller* installer = new FakeInstaller;
    std::unique_ptr<Atualizador> hook;
    explicit Hook(const QString& feedText = QStringLiteral("  ") + feedUrl) {
        hook = std::make_unique<Atualizador>(
            UpdateConfig::usable(feedText, QString::fromLatin1(keys.publicKey.toBase64())),
            std::unique_ptr<UpdateTransport>(transport),
            std::unique_ptr<UpdateInstaller>(installer), QStringLiteral("1.4.2"));
    }
};

}  // namespace

TEST(UpdateConfig, AnUpdaterExistsOnlyWithAKeyAndAnHttpsFeed) {
    struct Case {
        const char* feed;
        const char* key;
        bool usable;
    };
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
    EXPECT_EQ(UpdateConfig::usable("  https://a.example/f.json", "k")->feed,
              QUrl("https://a.example/f.json"));
}

TEST(Atualizador, WithoutAConfigurationThereIsNoCheckAction) {
    Updates::check = nullptr;
    Atualizador none(std::nullopt, std::make_unique<FakeTransport>(),
                     std::make_unique<FakeInstaller>(), "1.0");
    EXPECT_FALSE(none.hasController());
    EXPECT_FALSE(Updates::check);
    {
        Hook h;
        EXPECT_TRUE(h.hook->hasController());
        EXPECT_TRUE(Updates::check);
    }
    EXPECT_FALSE(Updates::check);
}

TEST(Atualizador, VersionsCompareNumerically) {
    EXPECT_TRUE(Atualizador::newer("1.10.0", "1.9.3"));
    EXPECT_TRUE(Atualizador::newer("2", "1.9"));
    EXPECT_FALSE(Atualizador::newer("1.4.2", "1.4.2"));
    EXPECT_FALSE(Atualizador::newer("1.4", "1.4.1"));
    EXPECT_FALSE(Atualizador::newer("1.x", "1.0"));
}

TEST(Atualizador, TheFeedIsFetchedFromExactlyTheValidatedAddress) {
    Hook h;
    const QByteArray package = "pacote";
    h.transport->answers[feedUrl] = ok(feed("2.0.0", packageUrl, h.keys.sign(package)));
    const std::optional<UpdateOffer> offer = await(h.hook->fetchOffer());
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, QStringLiteral("2.0.0"));
    EXPECT_EQ(h.transport->asked, QStringList({feedUrl}));
}

TEST(Atualizador, NoOfferWhenTheFeedIsNotNewer) {
    Hook h;
    h.transport->answers[feedUrl] = ok(feed("1.4.2", packageUrl, QByteArray(64, 'x')));
    EXPECT_FALSE(await(h.hook->fetchOffer()));
}

TEST(Atualizador, APlainHttpPackageIsRefusedAndNothingIsFetchedFromIt) {
    Hook h;
    QString http = packageUrl;
    http.replace("https://", "http://");
    h.transport->answers[feedUrl] = ok(feed("2.0.0", http, QByteArray(64, 'x')));
    QString message;
    try {
        await(h.hook->fetchOffer());
    } catch (const UpdateFailure& e) {
        message = e.message;
    }
    EXPECT_TRUE(message.contains("https")) << message.toStdString();
    EXPECT_EQ(h.transport->asked, QStringList({feedUrl}));
}

TEST(Atualizador, ARedirectToPlainHttpIsRefusedForTheFeedAndThePackage) {
    Hook h;
    h.transport->answers[feedUrl] = redirect("http://atualiza.velmora.example/canal.json");
    QString message;
    try {
        await(h.hook->fetchOffer());
    } catch (const UpdateFailure& e) {
        message = e.message;
    }
    EXPECT_TRUE(message.contains("https"));
    EXPECT_EQ(h.transport->asked, QStringList({feedUrl}));

    const QByteArray package = "pacote";
    h.transport->answers[packageUrl] = redirect("http://espelho.example/velmora.deb");
    const QString refused = failureOf(
        h.hook->downloadAndInstall(UpdateOffer{"2.0.0", QUrl(packageUrl), h.keys.sign(package)}));
    EXPECT_TRUE(refused.contains("https"));
    EXPECT_TRUE(h.installer->installed.isEmpty());
}

TEST(Atualizador, AnHttpsRedirectIsFollowedAndTheVerifiedPackageIsInstalled) {
    Hook h;
    const QByteArray package = QByteArray("conteúdo do pacote").repeated(100);
    const QString mirror = QStringLiteral("https://espelho.example/pub/velmora_2.0.0_amd64.deb");
    h.transport->answers[packageUrl] = redirect(mirror);
    h.transport->answers[mirror] = ok(package);
    EXPECT_EQ(failureOf(h.hook->downloadAndInstall(
                  UpdateOffer{"2.0.0", QUrl(packageUrl), h.keys.sign(package)})),
              QString());
    ASSERT_EQ(h.installer->installed.size(), 1);
    EXPECT_EQ(h.installer->installed[0], package);
    EXPECT_EQ(h.installer->names[0], QStringLiteral("velmora_2.0.0.deb"));
}

TEST(Atualizador, APackageWhoseSignatureDoesNotVerifyIsNeverInstalled) {
    Hook h;
    Keys other;
    const QByteArray package = "pacote";
    h.transport->answers[packageUrl] = ok(package + "alterado");
    const QString tampered = failureOf(
        h.hook->downloadAndInstall(UpdateOffer{"2.0.0", QUrl(packageUrl), h.keys.sign(package)}));
    EXPECT_EQ(
        tampered,
        QStringLiteral("A assinatura do pacote de atualização não confere; nada foi instalado."));
    h.transport->answers[packageUrl] = ok(package);
    EXPECT_FALSE(failureOf(h.hook->downloadAndInstall(
                               UpdateOffer{"2.0.0", QUrl(packageUrl), other.sign(package)}))
                     .isEmpty());
    EXPECT_FALSE(failureOf(h.hook->downloadAndInstall(UpdateOffer{"2.0.0", QUrl(packageUrl), {}}))
                     .isEmpty());
    EXPECT_TRUE(h.installer->installed.isEmpty());
    EXPECT_TRUE(Atualizador::verify(package, h.keys.sign(package), h.keys.publicKey));
    EXPECT_FALSE(Atualizador::verify(package, h.keys.sign(package), other.publicKey));
}
