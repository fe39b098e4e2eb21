// Accounts on the stand-in for the tests: unique addresses, sign-up confirmed through the
// e-mailed code, code ageing (the stand-in allows one code a minute per account), and a keyring
// whose writes and removals can be made to fail.
#pragma once

#include <QString>
#include <QUuid>
#include <map>

#include "Backend.h"
#include "support/KeychainPasswordStore.h"

namespace cloudtest {

inline QString uniqueEmail(const QString& tag) {
    return tag + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::Id128).left(12) +
           QStringLiteral("@kart.example");
}

inline const QString kPassword = QStringLiteral("senha123segura");

// Lets the account ask for another e-mailed code at once.
inline void ageCodes(const QString& email) {
    Backend::sql(
        "UPDATE codigos SET criado = now() - interval '2 minutes' "
        "WHERE conta = (SELECT id FROM contas WHERE email = $1)",
        email.toStdString());
}

inline QString codeFor(const QString& email) {
    return QString::fromStdString(Backend::codeFor(email.toStdString()));
}

// A keyring in memory; writes and removals fail on demand (with the keyring's error code 5).
class FakeKeyring : public zavora::KeychainPasswordStore::Backend {
public:
    std::map<std::pair<QString, QString>, QString> items;
    bool failWrites = false;
    bool failErase = false;
    int writes = 0;
    int erases = 0;

    std::optional<QString> read(const QString& service, const QString& account) override {
        const auto it = items.find({service, account});
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    int write(const QString& service, const QString& account, const QString& secret) override {
        ++writes;
        if (failWrites) return 5;
        items[{service, account}] = secret;
        return 0;
    }
    void erase(const QString& service, const QString& account) override {
        ++erases;
        if (!failErase) items.erase({service, account});
    }
    QCoro::Task<int> eraseAsync(QString service, QString account) override {
        erase(service, account);
        co_return failErase ? 5 : 0;
    }
};

}  // namespace cloudtest
