// The update check's decisions on bytes: the configuration, versions, the signed feed (OpenSSL's
// Ed25519), addresses and redirects, and the package's size and digest.
#include "UpdateChecks.h"

#include <openssl/evp.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#ifndef VELMORA_ATUALIZACAO_FEED
// Decides, without any network access, whether an updater can exist, whether a feed is authentic
// and newer, which addresses may be requested and whether a package is the announced one.
// `offerOf` chains the feed's steps: `checkReady`, then `readFeed`, which verifies the signature
// before parsing the announcement, then `newer`. The redirect functions and `PackageCheck` serve
// the download loop. A refusal is thrown as UpdateFailure with text for the user, while an offer
// that is not newer is simply an absent value.
#define VELMORA_ATUALIZACAO_FEED ""
#endif
#ifndef VELMORA_ATUALIZACAO_CHAVE
#define VELMORA_ATUALIZACAO_CHAVE ""
#endif

namespace zavora {

namespace {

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
    // A key that does not decode leaves `publicKey` empty but still yields a configuration.
    // `checkReady` then tells the user that the key is invalid, instead of the updater silently
    // not existing.
    if (decoded) config.publicKey = *decoded;
    return config;
}

QString UpdateConfig::builtFeed() { return QString::fromUtf8(VELMORA_ATUALIZACAO_FEED); }
QString UpdateConfig::builtKey() { return QString::fromUtf8(VELMORA_ATUALIZACAO_CHAVE); }

namespace UpdateChecks {

std::chrono::seconds packageDeadline(qint64 size) {
    // Whole-number division: 48213004 bytes / 32768 gives 1471 s, plus 30 s makes 1501 s. A
    // negative size counts as 0.
    return feedDeadline + std::chrono::seconds(std::max<qint64>(size, 0) / minimumBytesPerSecond);
}

std::optional<std::vector<quint32>> versionParts(const QString& version) {
    const QStringList parts = version.split(u'.');
    if (parts.size() > 4) return std::nullopt;
    std::vector<quint32> numbers;
    for (const QString& part : parts) {
        // Nine digits at most keep the number within quint32: 999999999 is below 4294967295. Empty
        // parts, as in "1..2", are refused here too.
        if (part.isEmpty() || part.size() > 9) return std::nullopt;
        // "01" is refused, so a number has a single spelling.
        if (part.size() > 1 && part[0] == u'0') return std::nullopt;
        quint32 n = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9') return std::nullopt;
            n = n * 10 + quint32(c.unicode() - u'0');
        }
        numbers.push_back(n);
    }
    return numbers;
}

bool newer(const QString& candidate, const QString& current) {
    const auto a = versionParts(candidate);
    const auto b = versionParts(current);
    if (!a || !b) return false;
    // Compares numerically from the left, with missing parts as 0: "1.10" is newer than "1.9.9"
    // because 10 > 9, while "1.4" and "1.4.0" are equal and fall through to false.
    for (size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        const quint32 x = i < a->size() ? (*a)[i] : 0;
        const quint32 y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey) {
    // An Ed25519 public key has 32 bytes and a signature 64; other lengths are turned away before
    // OpenSSL is called.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        size_t(publicKey.size()));
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = false;
    // The digest argument stays null because Ed25519 hashes internally, and OpenSSL verifies it
    // only in one call over the whole message.
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
        // Only 1 means a match. Errors may come back as negative values, which would count as true
        // without the comparison.
        ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                              size_t(signature.size()),
                              reinterpret_cast<const unsigned char*>(data.constData()),
                              size_t(data.size())) == 1;
    }
    // Accepts null, so this also holds when the context could not be allocated.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

void checkReady(const UpdateConfig& config, const QString& currentVersion) {
    // This is where an undecodable or wrongly sized key, let through by `usable`, is stopped.
    if (config.publicKey.size() != 32)
        throw UpdateFailure(QStringLiteral(
            "A chave de assinatura das atualizações deste programa é inválida; nada foi baixado."));
    if (!versionParts(currentVersion))
        throw UpdateFailure(QStringLiteral("A versão deste programa (") + currentVersion +
                            QStringLiteral(") não pôde ser lida; nenhuma atualização é oferecida."));
}

UpdateOffer readFeed(const QByteArray& body, const QByteArray& publicKey, const QDateTime& now) {
    QJsonParseError error;
    // On a parse error, or when the top level is not an object, this is an empty object; the
    // lookups below then give undefined values, which the type checks refuse.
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
    // The signature covers the decoded bytes, and those same bytes are parsed next. Nothing in the
    // announcement is read before this passes.
    if (!announcement || !signature || !verify(*announcement, *signature, publicKey))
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
    // A missing or non-numeric size becomes -1 and fails the range test.
    const double bytes = size.toDouble(-1);
    const QString digest = o.value(QStringLiteral("sha256")).toString();
    offer.expires = QDateTime::fromString(o.value(QStringLiteral("expira")).toString(), Qt::ISODate);
    // The range is tested before the cast to qint64, which is undefined for a double that does not
    // fit. The cast then exposes fractions: 1.5 becomes 1 and is refused. An expiry without "Z" or
    // an offset parses as local time and is refused, since its moment would depend on the
    // computer's time zone.
    if (!versionParts(offer.version) || !knownType(offer.type) || !size.isDouble() ||
        bytes < 1 || bytes > double(maxPackageBytes) || bytes != double(qint64(bytes)) ||
        !isHexDigest(digest) || !offer.expires.isValid() ||
        offer.expires.timeSpec() == Qt::LocalTime)
        throw unreadableFeed();
    offer.size = qint64(bytes);
    offer.sha256 = QByteArray::fromHex(digest.toLatin1());
    offer.expires = offer.expires.toUTC();
    // Only https is demanded here. The package may be on another host than the feed, because its
    // download is a fetch of its own with its own first address.
    if (!isSecure(offer.package))
        throw UpdateFailure(QStringLiteral(
            "A atualização foi recusada: o pacote não está num endereço seguro (https)."));
    // The expiry moment itself already counts as expired.
    if (now >= offer.expires)
        throw UpdateFailure(QStringLiteral("O aviso de atualização venceu em ") +
                            offer.expires.toString(QStringLiteral("dd/MM/yyyy")) +
                            QStringLiteral(" e o servidor de atualizações não publicou outro; "
                                           "tente de novo mais tarde."));
    return offer;
}

std::optional<UpdateOffer> offerOf(const QByteArray& body, const UpdateConfig& config,
                                   const QString& currentVersion, const QDateTime& now) {
    checkReady(config, currentVersion);
    UpdateOffer offer = readFeed(body, config.publicKey, now);
    // An equal or older version is not a failure; the caller reports the program as up to date.
    if (!newer(offer.version, currentVersion)) return std::nullopt;
    return offer;
}

void checkAddress(const QUrl& url, const QUrl& first) {
    if (!isSecure(url))
        throw UpdateFailure(
            QStringLiteral("A atualização foi recusada: o endereço não é seguro (https)."));
    // Compared with the first address and not the previous hop, so a chain of redirects cannot
    // drift to another host.
    if (!sameHost(url, first))
        throw UpdateFailure(QStringLiteral(
            "A atualização foi recusada: o servidor de atualizações mandou buscá-la em "
            "outro endereço (") + url.host() + QStringLiteral(")."));
}

QUrl redirectTarget(const QUrl& asked, const QByteArray& location, const QUrl& first) {
    const QUrl relative = QUrl::fromEncoded(location.trimmed(), QUrl::StrictMode);
    if (location.trimmed().isEmpty() || !relative.isValid())
        throw UpdateFailure(QStringLiteral(
            "O servidor de atualizações mandou buscar a atualização num endereço ilegível."));
    const QUrl target = asked.resolved(relative);
    checkAddress(target, first);
    return target;
}

UpdateFailure cutShort() {
    return UpdateFailure(QStringLiteral(
        "A conexão com o servidor de atualizações caiu antes do fim da resposta; nada foi "
        "usado. Tente de novo mais tarde."));
}

UpdateFailure tooSlow(bool package) {
    return UpdateFailure(package ? QStringLiteral("O pacote de atualização demorou demais para "
                                                  "chegar; nada foi instalado. Tente de novo "
                                                  "mais tarde.")
                                 : QStringLiteral("O servidor de atualizações demorou demais para "
                                                  "responder; nada foi baixado. Tente de novo "
                                                  "mais tarde."));
}

// Call only after `accepts` agreed to the same piece; this does not test the size again.
void PackageCheck::add(const QByteArray& piece) {
    m_hash.addData(piece);
    m_received += piece.size();
}

void PackageCheck::verdict(bool whole) const {
    // Tested first: the refused piece was never added, so the count alone would wrongly call an
    // oversized package incomplete.
    if (!whole)
        throw UpdateFailure(QStringLiteral(
            "O pacote de atualização é maior do que o anunciado; nada foi instalado."));
    // With 100 bytes announced and 90 received, the transfer ended early even though no piece was
    // refused.
    if (m_received != m_offer.size)
        throw UpdateFailure(
            QStringLiteral("O pacote de atualização veio incompleto; nada foi instalado."));
    // Both sides are raw 32-byte digests, `readFeed` having decoded the hexadecimal text, so
    // letter case in the feed does not matter.
    if (m_hash.result() != m_offer.sha256)
        throw UpdateFailure(QStringLiteral(
            "O pacote de atualização não confere com o aviso assinado; nada foi instalado."));
}

}  // namespace UpdateChecks

}  // namespace zavora
