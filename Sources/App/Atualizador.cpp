// The update hook: configuration, the https-only fetch on one host with manual redirects and
// bounded bodies, the signed feed (OpenSSL's Ed25519), the package streamed to disk with a running
// SHA-256, and the dialogs of a user-initiated check.
#include "Atualizador.h"

#include <openssl/evp.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCoroNetwork>
#include <QCoroSignal>
#include <QCryptographicHash>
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
// What is read of an answer that is not the body asked for (a redirect's, an error's).
constexpr qint64 maxDroppedBytes = 64 * 1024;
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

bool sameHost(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(443) == b.port(443);
}

class NetworkTransport final : public UpdateTransport {
public:
    explicit NetworkTransport(QNetworkAccessManager* http)
        : m_own(http ? nullptr : std::make_unique<QNetworkAccessManager>()),
          m_http(http ? http : m_own.get()) {}

    QCoro::Task<Response> get(QUrl url, Sink sink) override {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(60000);
        QNetworkReply* reply = m_http->get(request);
        // Qt buffers no more than this while the body is handed on piece by piece.
        reply->setReadBufferSize(256 * 1024);
        Response out;
        qint64 dropped = 0;
        const auto drain = [&] {
            if (out.stopped) return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            while (reply->bytesAvailable() > 0) {
                const QByteArray piece = reply->read(64 * 1024);
                const bool more = status == 200 ? sink(piece)
                                                : (dropped += piece.size()) <= maxDroppedBytes;
                if (!more) {
                    out.stopped = true;
                    // Not from inside the reply's own signal: aborting finishes the reply, which
                    // would resume this coroutine under the handler's feet.
                    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                    return;
                }
            }
        };
        const QMetaObject::Connection reading =
            QObject::connect(reply, &QIODevice::readyRead, reply, drain);
        if (!reply->isFinished()) co_await reply;
        drain();
        QObject::disconnect(reading);
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant location = reply->header(QNetworkRequest::LocationHeader);
        if (location.isValid()) out.location = location.toUrl();
        if (reply->error() != QNetworkReply::NoError && out.status == 0 && !out.stopped)
            out.error = reply->errorString();
        reply->deleteLater();
        co_return out;
    }

private:
    std::unique_ptr<QNetworkAccessManager> m_own;
    QNetworkAccessManager* m_http;
};

class SystemInstaller final : public UpdateInstaller {
public:
    std::optional<QString> install(const QString& packageFile, const QString& version) override {
        Log::ui().info(QStringLiteral("atualização ") + version + QStringLiteral(" verificada"));
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(packageFile)))
            return QStringLiteral("O pacote foi verificado e guardado em ") + packageFile +
                   QStringLiteral(", mas o sistema não o abriu.");
        return std::nullopt;
    }
};

// The installers a package may be handed to, by the announced type.
bool knownType(const QString& type) {
    return type == QStringLiteral("deb") || type == QStringLiteral("rpm");
}

// 64 hexadecimal digits: a SHA-256 as text.
bool isHexDigest(const QString& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                      (c >= u'A' && c <= u'F');
           });
}

UpdateFailure unreadableFeed() {
    return UpdateFailure(QStringLiteral("O aviso de atualização veio ilegível; nada foi baixado."));
}

}  // namespace

std::unique_ptr<UpdateTransport> UpdateTransport::live(QNetworkAccessManager* http) {
    return std::make_unique<NetworkTransport>(http);
}

std::unique_ptr<UpdateInstaller> UpdateInstaller::live() {
    return std::make_unique<SystemInstaller>();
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
                         QString downloadFolder, std::function<QDateTime()> now, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_transport(std::move(transport)),
      m_installer(std::move(installer)),
      m_currentVersion(std::move(currentVersion)),
      m_downloadFolder(std::move(downloadFolder)),
      m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); }) {
    if (m_downloadFolder.isEmpty())
        m_downloadFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                           QStringLiteral("/atualizacoes");
    if (!m_config) return;
    QPointer<Atualizador> self(this);
    Updates::check = [self] {
        if (self) self->checkInteractively(QApplication::activeWindow());
    };
}

Atualizador::~Atualizador() {
    if (m_config) Updates::check = nullptr;
}

std::optional<std::vector<quint32>> Atualizador::versionParts(const QString& version) {
    const QStringList parts = version.split(u'.');
    if (parts.size() > 4) return std::nullopt;
    std::vector<quint32> numbers;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 9) return std::nullopt;
        quint32 n = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9') return std::nullopt;
            n = n * 10 + quint32(c.unicode() - u'0');
        }
        numbers.push_back(n);
    }
    return numbers;
}

bool Atualizador::newer(const QString& candidate, const QString& current) {
    const auto a = versionParts(candidate);
    const auto b = versionParts(current);
    if (!a || !b) return false;
    for (size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        const quint32 x = i < a->size() ? (*a)[i] : 0;
        const quint32 y = i < b->size() ? (*b)[i] : 0;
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

// Follows redirects on the first address's host; true when the body came whole, false when the
// sink stopped it.
QCoro::Task<bool> Atualizador::fetch(QUrl url, UpdateTransport::Sink sink) {
    const QUrl first = url;
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        if (!isSecure(url))
            throw UpdateFailure(
                QStringLiteral("A atualização foi recusada: o endereço não é seguro (https)."));
        if (!sameHost(url, first))
            throw UpdateFailure(QStringLiteral(
                "A atualização foi recusada: o servidor de atualizações mandou buscá-la em "
                "outro endereço (") + url.host() + QStringLiteral(")."));
        const UpdateTransport::Response response = co_await m_transport->get(url, sink);
        if (response.stopped && response.status == 200) co_return false;
        if (response.status >= 300 && response.status < 400 && response.location) {
            url = url.resolved(*response.location);
            continue;
        }
        if (response.status == 200) co_return true;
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

UpdateOffer Atualizador::readFeed(const QByteArray& body) const {
    QJsonParseError error;
    const QJsonObject feed = QJsonDocument::fromJson(body, &error).object();
    const QJsonValue signedText = feed.value(QStringLiteral("dados"));
    const QJsonValue signatureText = feed.value(QStringLiteral("assinatura"));
    if (error.error != QJsonParseError::NoError || !signedText.isString()) throw unreadableFeed();
    if (!signatureText.isString() || signatureText.toString().isEmpty())
        throw UpdateFailure(
            QStringLiteral("O aviso de atualização não está assinado; nada foi baixado."));
    const auto announcement = QByteArray::fromBase64Encoding(
        signedText.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto signature = QByteArray::fromBase64Encoding(
        signatureText.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!announcement || !signature ||
        !verify(*announcement, *signature, m_config->publicKey))
        throw UpdateFailure(QStringLiteral(
            "A assinatura do aviso de atualização não confere; nada foi baixado."));

    // From here on the bytes are the publisher's own; still, every field is checked.
    const QJsonObject o = QJsonDocument::fromJson(*announcement, &error).object();
    if (error.error != QJsonParseError::NoError) throw unreadableFeed();
    UpdateOffer offer;
    offer.version = o.value(QStringLiteral("versao")).toString();
    offer.package = QUrl(o.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    offer.type = o.value(QStringLiteral("tipo")).toString();
    const QJsonValue size = o.value(QStringLiteral("tamanho"));
    const double bytes = size.toDouble(-1);
    const QString digest = o.value(QStringLiteral("sha256")).toString();
    offer.expires = QDateTime::fromString(o.value(QStringLiteral("expira")).toString(), Qt::ISODate);
    if (!versionParts(offer.version) || !knownType(offer.type) || !size.isDouble() ||
        bytes < 1 || bytes > double(maxPackageBytes) || bytes != double(qint64(bytes)) ||
        !isHexDigest(digest) || !offer.expires.isValid() ||
        offer.expires.timeSpec() == Qt::LocalTime)
        throw unreadableFeed();
    offer.size = qint64(bytes);
    offer.sha256 = QByteArray::fromHex(digest.toLatin1());
    offer.expires = offer.expires.toUTC();
    if (!isSecure(offer.package))
        throw UpdateFailure(QStringLiteral(
            "A atualização foi recusada: o pacote não está num endereço seguro (https)."));
    if (m_now() >= offer.expires)
        throw UpdateFailure(QStringLiteral("O aviso de atualização venceu em ") +
                            offer.expires.toString(QStringLiteral("dd/MM/yyyy")) +
                            QStringLiteral(" e o servidor de atualizações não publicou outro; "
                                           "tente de novo mais tarde."));
    return offer;
}

QCoro::Task<std::optional<UpdateOffer>> Atualizador::fetchOffer() {
    if (!m_config) co_return std::nullopt;
    if (m_config->publicKey.size() != 32)
        throw UpdateFailure(QStringLiteral(
            "A chave de assinatura das atualizações deste programa é inválida; nada foi baixado."));
    if (!versionParts(m_currentVersion))
        throw UpdateFailure(QStringLiteral("A versão deste programa (") + m_currentVersion +
                            QStringLiteral(") não pôde ser lida; nenhuma atualização é oferecida."));
    QByteArray body;
    const bool whole = co_await fetch(m_config->feed, [&body](const QByteArray& piece) {
        if (body.size() + piece.size() > maxFeedBytes) return false;
        body += piece;
        return true;
    });
    if (!whole)
        throw UpdateFailure(
            QStringLiteral("O aviso de atualização é grande demais; nada foi baixado."));
    const UpdateOffer offer = readFeed(body);
    if (!newer(offer.version, m_currentVersion)) co_return std::nullopt;
    co_return offer;
}

QCoro::Task<> Atualizador::downloadAndInstall(UpdateOffer offer) {
    if (!m_config) co_return;
    if (!QDir().mkpath(m_downloadFolder))
        throw UpdateFailure(QStringLiteral("Não consegui criar a pasta da atualização."));
    // Named by what was signed, never by the address: the type decides which installer opens it.
    QSaveFile file(QDir(m_downloadFolder)
                       .filePath(QStringLiteral("velmora-") + offer.version + u'.' + offer.type));
    if (!file.open(QIODevice::WriteOnly))
        throw UpdateFailure(QStringLiteral("Não consegui guardar o pacote da atualização."));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    bool unwritten = false;
    const bool whole = co_await fetch(offer.package, [&](const QByteArray& piece) {
        if (received + piece.size() > offer.size) return false;
        if (file.write(piece) != piece.size()) {
            unwritten = true;
            return false;
        }
        hash.addData(piece);
        received += piece.size();
        return true;
    });
    if (unwritten)
        throw UpdateFailure(QStringLiteral("Não consegui guardar o pacote da atualização."));
    if (!whole)
        throw UpdateFailure(QStringLiteral(
            "O pacote de atualização é maior do que o anunciado; nada foi instalado."));
    if (received != offer.size)
        throw UpdateFailure(
            QStringLiteral("O pacote de atualização veio incompleto; nada foi instalado."));
    if (hash.result() != offer.sha256)
        throw UpdateFailure(QStringLiteral(
            "O pacote de atualização não confere com o aviso assinado; nada foi instalado."));
    if (!file.commit())
        throw UpdateFailure(QStringLiteral("Não consegui guardar o pacote da atualização."));
    QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::optional<QString> failed = m_installer->install(file.fileName(), offer.version);
    if (failed) throw UpdateFailure(*failed);
}

void Atualizador::checkInteractively(QWidget* window) {
    if (m_running || !m_config) return;
    interactive(this, window);
}

QCoro::Task<> Atualizador::interactive(QPointer<Atualizador> self, QPointer<QWidget> window) {
    if (!self) co_return;
    self->m_running = true;
    // However the check ends, the next one may run.
    struct Ending {
        QPointer<Atualizador> hook;
        ~Ending() {
            if (hook) hook->m_running = false;
        }
    } ending{self};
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
    } catch (const std::exception& e) {
        Log::ui().error(QStringLiteral("procura de atualizações: ") + QString::fromUtf8(e.what()));
        tell(QMessageBox::Warning, QStringLiteral("A procura de atualizações falhou."));
    }
}

}  // namespace zavora
