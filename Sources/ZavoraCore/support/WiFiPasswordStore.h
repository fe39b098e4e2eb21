// The one interface for the application's secrets (dash Wi-Fi passwords, Alfano PINs, the cloud
// session): an account key maps to a text. Stores are shared objects.
//
// Two forms of each operation:
// - `get`, `set`, `remove`: synchronous, any caller. No failure reaches the caller: a failed read
//   is no secret, a failed save is logged and leaves the earlier secret in place.
// - `getAsync`, `setAsync`, `removeAsync`: awaitable, for coroutines on the GUI thread. They run
//   no nested event loop; operations on one account run one after another in the order they were
//   called (for the keychain store, across every store of the process on the same service); the
//   result arrives through the event loop. `setAsync` and `removeAsync` report failure: false
//   when the secret was not stored or is still there (removing an absent secret succeeds).
//   The defaults forward to the synchronous forms and report success (right for memory stores).
#pragma once

#include <QCoroTask>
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

    // Awaitable forms (see above). The store must outlive the operations it started.
    virtual QCoro::Task<std::optional<QString>> getAsync(QString account);
    virtual QCoro::Task<bool> setAsync(QString secret, QString account);
    virtual QCoro::Task<bool> removeAsync(QString account);
};

}  // namespace zavora
