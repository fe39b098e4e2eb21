// Secrets in the desktop's keyring (the Secret Service, through QtKeychain), one item per
// (service, account). QtKeychain's plain-text fallback is never used: without a keyring a
// secret is simply not kept.
//
// A save writes the new secret over the existing item in one step; it never deletes first, so a
// failed save leaves the earlier secret in place (and is logged on Log::net()). The operations
// are synchronous: each waits for its keyring job in a local event loop.
//
// The keyring is reached through a small backend interface so tests can stand in for it.
#pragma once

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
    };
    // The desktop keyring through QtKeychain.
    static std::unique_ptr<Backend> systemKeyring();

    explicit KeychainPasswordStore(QString service,
                                   std::unique_ptr<Backend> backend = systemKeyring());

    const QString& serviceName() const { return m_service; }

    std::optional<QString> get(const QString& account) override;
    void set(const QString& secret, const QString& account) override;
    void remove(const QString& account) override;

private:
    const QString m_service;
    std::unique_ptr<Backend> m_backend;
};

}  // namespace zavora
