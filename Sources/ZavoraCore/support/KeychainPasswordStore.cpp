// The keyring store and its QtKeychain backend. QtKeychain jobs are asynchronous; the store's
// interface is not, so each job is started and waited for in a local event loop (a job finishes
// through the event loop even when it fails at once).
#include "support/KeychainPasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

#include "support/ZVLogger.h"
#include "util/utf8.h"

namespace zavora {

namespace {

void runJob(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

class QtKeychainBackend final : public KeychainPasswordStore::Backend {
public:
    std::optional<QString> read(const QString& service, const QString& account) override {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(account);
        runJob(job);
        if (job.error() != QKeychain::NoError) return std::nullopt;
        // Secrets are written as UTF-8 text; anything else is not one of ours.
        const QByteArray data = job.binaryData();
        if (!nucleo::util::is_valid_utf8(std::string_view(data.constData(), data.size())))
            return std::nullopt;
        return QString::fromUtf8(data);
    }

    int write(const QString& service, const QString& account, const QString& secret) override {
        QKeychain::WritePasswordJob job(service);
        job.setKey(account);
        job.setBinaryData(secret.toUtf8());
        runJob(job);
        return static_cast<int>(job.error());
    }

    void erase(const QString& service, const QString& account) override {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(account);
        runJob(job);
    }
};

}  // namespace

std::unique_ptr<KeychainPasswordStore::Backend> KeychainPasswordStore::systemKeyring() {
    return std::make_unique<QtKeychainBackend>();
}

KeychainPasswordStore::KeychainPasswordStore(QString service, std::unique_ptr<Backend> backend)
    : m_service(std::move(service)), m_backend(std::move(backend)) {}

std::optional<QString> KeychainPasswordStore::get(const QString& account) {
    return m_backend->read(m_service, account);
}

void KeychainPasswordStore::set(const QString& secret, const QString& account) {
    const int status = m_backend->write(m_service, account, secret);
    if (status != 0) {
        Log::net().error(QStringLiteral("senha Wi-Fi: keychain erro %1 ao salvar").arg(status));
    }
}

void KeychainPasswordStore::remove(const QString& account) { m_backend->erase(m_service, account); }

}  // namespace zavora
