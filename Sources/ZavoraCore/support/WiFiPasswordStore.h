// The one interface for the application's secrets (dash Wi-Fi passwords, Alfano PINs, the cloud
// session): an account key maps to a text. Stores are shared objects. No operation reports
// failure to its caller: a failed read is no secret, a failed save is logged and leaves the
// earlier secret in place.
#pragma once

#include <QString>
#include <optional>

namespace zavora {

class WiFiPasswordStore {
public:
    WiFiPasswordStore() = default;
    WiFiPasswordStore(const WiFiPasswordStore&) = delete;
    WiFiPasswordStore& operator=(const WiFiPasswordStore&) = delete;
    virtual ~WiFiPasswordStore() = default;

    // The stored secret of the account.
    virtual std::optional<QString> get(const QString& account) = 0;
    // Stores the secret, replacing any earlier one. The empty text is a secret, not a deletion.
    virtual void set(const QString& secret, const QString& account) = 0;
    // Removes the account's secret, if any. (The name `delete` is taken by the language.)
    virtual void remove(const QString& account) = 0;
};

}  // namespace zavora
