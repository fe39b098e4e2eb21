// Secrets in the desktop's keyring (the Secret Service, through QtKeychain), one item per
// (service, account). QtKeychain's plain-text fallback is never used: without a keyring a
// secret is simply not kept.
//
// A save writes the new secret over the existing item in one step; it never deletes first, so a
// failed save leaves the earlier secret in place (and is logged on Log::net()). The synchronous
// operations wait for their keyring job in a local event loop; the awaitable ones (getAsync,
// setAsync, removeAsync) await the job without one, one job at a time per (service, account)
// across the process, and report a failed save or removal. They keep what they need, so the store
// may go away while they run.
//
// The keyring is reached through a small backend interface so tests can stand in for it; a
// backend's awaitable operations default to its synchronous ones.
#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "support/WiFiPasswordStore.h"

namespace zavora {

class KeychainPasswordStore final : public WiFiPasswordStore {
public:
    // The service of the dash Wi-Fi passwords.
    static inline const QString service = QStringLiteral("com.zavora.wifi");

    // What the store needs of a keyring. `write` returns 0 on success, else the keyring's error
    // code; it must replace an existing item in place.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual std::optional<QString> read(const QString& service, const QString& account) = 0;
        virtual int write(const QString& service, const QString& account,
                          const QString& secret) = 0;
        virtual void erase(const QString& service, const QString& account) = 0;
        // Awaitable forms; `eraseAsync` gives 0 when the item is gone (or was never there).
        virtual QCoro::Task<std::optional<QString>> readAsync(QString service, QString account);
        virtual QCoro::Task<int> writeAsync(QString service, QString account, QString secret);
        virtual QCoro::Task<int> eraseAsync(QString service, QString account);
    };
    // The desktop keyring through QtKeychain.
    static std::unique_ptr<Backend> systemKeyring();

    explicit KeychainPasswordStore(QString service,
                                   std::unique_ptr<Backend> backend = systemKeyring());

    const QString& serviceName() const { return m_service; }

    std::optional<QString> get(const QString& account) override;
    void set(const QString& secret, const QString& account) override;
    void remove(const QString& account) override;
    QCoro::Task<std::optional<QString>> getAsync(QString account) override;
    QCoro::Task<bool> setAsync(QString secret, QString account) override;
    QCoro::Task<bool> removeAsync(QString account) override;

private:
    const QString m_service;
    std::shared_ptr<Backend> m_backend;
};

}  // namespace zavora
