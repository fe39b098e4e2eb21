// An Ed25519 release key made for a test: its 32-byte public key, as the update hook is built
// with, and feeds signed with it.
#pragma once

#include <openssl/evp.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace velmora_test {

struct ReleaseKey {
    QByteArray publicKey;
    EVP_PKEY* key = nullptr;
    ReleaseKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        size_t n = 32;
        publicKey.resize(32);
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()), &n);
    }
    ~ReleaseKey() { EVP_PKEY_free(key); }
    ReleaseKey(const ReleaseKey&) = delete;
    ReleaseKey& operator=(const ReleaseKey&) = delete;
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
    // The feed of an announcement: its compact bytes and their signature, both in base64.
    QByteArray signedFeed(const QJsonObject& announced) const {
        const QByteArray data = QJsonDocument(announced).toJson(QJsonDocument::Compact);
        QJsonObject o;
        o.insert("dados", QString::fromLatin1(data.toBase64()));
        o.insert("assinatura", QString::fromLatin1(sign(data).toBase64()));
        return QJsonDocument(o).toJson();
    }
};

}  // namespace velmora_test
