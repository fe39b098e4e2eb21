// The update hook: configuration, the https-only fetch with manual redirects, the feed, the
// signature check (OpenSSL's Ed25519) and the dialogs of a user-initiated check.
#include "Atualizador.h"

#include <openssl/evp.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCoroNetwork>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>

#include "ZavoraUI/shell/Updates.h"
#include "support/ZVLogger.h"

#ifndef VELMORA_ATUALIZACAO_FEED
#define VELMORA_ATUALIZACAO_FEED ""
#endif
#ifndef VELMORA_ATUALIZACAO_CHAVE
#define VELMORA_ATUALIZACAO_CHAVE ""
#endif

namespace zavora {

namespace {

constexpr int maxRedirects = 5;
const QString secure = QStringLiteral("https");

// Spaces and tabs at both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

bool isSecure(const QUrl& url) {
    return url.isValid() && url.scheme() == secure && !url.host().isEmpty();
}

class NetworkTransport final : public UpdateTransport {
public:
    explicit NetworkTransport(QNetworkAccessManager* http)
        : m_own(http ? nullptr : std::make_unique<QNetworkAccessManager>()),
          m_http(http ? http : m_own.get()) {}

    QCoro::Task<Response> get(QUrl url) override {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(60000);
        QNetworkReply* reply = m_http->get(request);
        co_await reply;
        Response out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        const QVariant location = reply->header(QNetworkRequest::LocationHeader);
        if (location.isValid()) out.location = location.toUrl();
        if (reply->error() != QNetworkReply::NoError && out.status == 0)
            out.error = reply->errorString();
        reply->deleteLater();
        co_return out;
    }

private:
    std::unique_ptr<QNetworkAccessManager> m_own;
    QNetworkAccessManager* m_http;
};

class CacheInstaller final : public UpdateInstaller {
public:
    std::optional<QString> install(const QByteArray& package, const QString& fileName,
                                   const QString& version) override {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                               QStringLiteral("/atualizacoes");
        if (!QDir().mkpath(folder))
            return QStringLiteral("Não consegui criar a pasta da atualização.");
        QSaveFile file(QDir(folder).filePath(fileName));
        if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size() ||
            !file.commit())
            return QStringLiteral("Não consegui guardar o pacote da atualização.");
        QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Log::ui().info(QStringLiteral("atualização ") + version + QStringLiteral(" verificada"));
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file.fileName())))
            return QStringLiteral("O pacote foi verificado e guardado em ") + file.fileName() +
                   QStringLiteral(", mas o sistema não o abriu.");
        return std::nullopt;
    }
};

// A file name made only of safe characters, from the package's address.
QString packageFileName(const QUrl& url) {
    QString name = url.fileName();
    QString out;
    for (const QChar c : name) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            c == u'.' || c == u'_' || c == u'-')
            out.append(c);
    }
    while (out.startsWith(u'.')) out.remove(0, 1);
    return out.isEmpty() ? QStringLiteral("velmora-atualizacao") : out;
}

}  // namespace

std::unique_ptr<UpdateTransport> UpdateTransport::live(QNetworkAccessManager* http) {
    return std::make_unique<NetworkTransport>(http);
}

std::unique_ptr<UpdateInstaller> UpdateInstaller::live() {
    return std::make_unique<CacheInstaller>();
}

std::optional<UpdateConfig> UpdateConfig::usable(const QString& feedText, const QString& keyText) {
    const QString feed = trimSpacesAndTabs(feedText);
    const QString key = trimSpacesAndTabs(keyText);
    if (key.isEmpty() || !feed.startsWith(QStringLiteral("https://"))) return std::nullopt;
    const QUrl url(feed, QUrl::StrictMode);
    if (!isSecure(url)) return std::nullopt;
    UpdateConfig config;
    config.feed = url;
    config.keyText = key;
    const auto decoded =
        QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) config.publicKey = *decoded;
    return config;
}

QString UpdateConfig::builtFeed() { return QString::fromUtf8(VELMORA_ATUALIZACAO_FEED); }
QString UpdateConfig::builtKey() { return QString::fromUtf8(VELMORA_ATUALIZACAO_CHAVE); }

Atualizador& Atualizador::shared() {
    static Atualizador* hook = [] {
        auto* a = new Atualizador(
            UpdateConfig::usable(UpdateConfig::builtFeed(), UpdateConfig::builtKey()),
            UpdateTransport::live(), UpdateInstaller::live(),
            QCoreApplication::applicationVersion());
        return a;
    }();
    return *hook;
}

Atualizador::Atualizador(std::optional<UpdateConfig> config,
                         std::unique_ptr<UpdateTransport> transport,
                         std::unique_ptr<UpdateInstaller> installer, QString currentVersion,
                         QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_transport(std::move(transport)),
      m_installer(std::move(installer)),
      m_currentVersion(std::move(currentVersion)) {
    if (!m_config) return;
    QPointer<Atualizador> self(this);
    Updates::check = [self] {
        if (self) self->checkInteractively(QApplication::activeWindow());
    };
}

Atualizador::~Atualizador() {
    if (m_config) Updates::check = nullptr;
}

bool Atualizador::newer(const QString& candidate, const QString& current) {
    const QStringList a = candidate.split(u'.');
    const QStringList b = current.split(u'.');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        bool okA = true;
        bool okB = true;
        const qlonglong x = i < a.size() ? a[i].toLongLong(&okA) : 0;
        const qlonglong y = i < b.size() ? b[i].toLongLong(&okB) : 0;
        if (!okA) return false;  // not a version: never offered
        if (!okB) return true;
        if (x != y) return x > y;
    }
    return false;
}

bool Atualizador::verify(const QByteArray& data, const QByteArray& signature,
                         const QByteArray& publicKey) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        size_t(publicKey.size()));
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = false;
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
        ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                              size_t(signature.size()),
                              reinterpret_cast<const unsigned char*>(data.constData()),
                              size_t(data.size())) == 1;
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

QCoro::Task<QByteArray> Atualizador::fetch(QUrl url) {
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        if (!isSecure(url))
            throw UpdateFailure(
                QStringLiteral("A atualização foi recusada: o endereço não é seguro (https)."));
        const UpdateTransport::Response response = co_await m_transport->get(url);
        if (response.status >= 300 && response.status < 400 && response.location) {
            url = url.resolved(*response.location);
            continue;
        }
        if (response.status == 200) co_return response.body;
        if (response.status == 0)
            throw UpdateFailure(
                QStringLiteral("Não consegui falar com o servidor de atualizações") +
                (response.error.isEmpty() ? QString() : QStringLiteral(": ") + response.error) +
                u'.');
        throw UpdateFailure(QStringLiteral("O servidor de atualizações respondeu ") +
                            QString::number(response.status) + u'.');
    }
    throw UpdateFailure(QStringLiteral("O servidor de atualizações redirecionou vezes demais."));
}

QCoro::Task<std::optional<UpdateOffer>> Atualizador::fetchOffer() {
    if (!m_config) co_return std::nullopt;
    const QUrl feed = m_config->feed;
    const QByteArray body = co_await fetch(feed);
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject o = doc.object();
    const QString version = o.value(QStringLiteral("versao")).toString();
    const QString address = o.value(QStringLiteral("url")).toString();
    const auto signature =
        QByteArray::fromBase64Encoding(o.value(QStringLiteral("assinatura")).toString().toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!doc.isObject() || version.isEmpty() || address.isEmpty() || !signature)
        throw UpdateFailure(QStringLiteral("O aviso de atualização veio ilegível."));
    const QUrl package(address, QUrl::StrictMode);
    if (!isSecure(package))
        throw UpdateFailure(QStringLiteral(
            "A atualização foi recusada: o pacote não está num endereço seguro (https)."));
    if (!newer(version, m_currentVersion)) co_return std::nullopt;
    co_return UpdateOffer{version, package, *signature};
}

QCoro::Task<> Atualizador::downloadAndInstall(UpdateOffer offer) {
    if (!m_config) co_return;
    const QByteArray package = co_await fetch(offer.package);
    if (!verify(package, offer.signature, m_config->publicKey))
        throw UpdateFailure(QStringLiteral(
            "A assinatura do pacote de atualização não confere; nada foi instalado."));
    const std::optional<QString> failed =
        m_installer->install(package, packageFileName(offer.package), offer.version);
    if (failed) throw UpdateFailure(*failed);
}

void Atualizador::checkInteractively(QWidget* window) {
    if (m_running || !m_config) return;
    interactive(this, window);
}

QCoro::Task<> Atualizador::interactive(QPointer<Atualizador> self, QPointer<QWidget> window) {
    if (!self) co_return;
    self->m_running = true;
    const auto tell = [&window](QMessageBox::Icon icon, const QString& text) {
        auto* box =
            new QMessageBox(icon, QStringLiteral("Atualizações"), text, QMessageBox::Ok, window);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    try {
        const std::optional<UpdateOffer> offer = co_await self->fetchOffer();
        if (!self) co_return;
        if (!offer) {
            tell(QMessageBox::Information, QStringLiteral("O Velmora está atualizado."));
        } else {
            auto* ask = new QMessageBox(
                QMessageBox::Question, QStringLiteral("Atualizações"),
                QStringLiteral("A versão ") + offer->version +
                    QStringLiteral(" do Velmora está disponível. Baixar e instalar agora?"),
                QMessageBox::Yes | QMessageBox::Cancel, window);
            ask->setTextFormat(Qt::PlainText);
            ask->setDefaultButton(QMessageBox::Cancel);
            ask->setAttribute(Qt::WA_DeleteOnClose);
            auto answered = qCoro(ask, &QDialog::finished);
            ask->open();
            const int answer = co_await answered;
            if (self && answer == QMessageBox::Yes) {
                co_await self->downloadAndInstall(*offer);
                tell(QMessageBox::Information,
                     QStringLiteral("A versão ") + offer->version +
                         QStringLiteral(" foi verificada e entregue ao instalador do sistema."));
            }
        }
    } catch (const UpdateFailure& e) {
        tell(QMessageBox::Warning, e.message);
    }
    if (self) self->m_running = false;
}

}  // namespace zavora
