// The start-up decision: show the sign-in screens, or open the library of the signed-in account
// and, then, which folder holds that account's data. The core decides (it reads the session text,
// picks and marks the account's data folder beside or at the library root); this only asks it.
//
// Give it the session the gate is about to trust: at start the stored text, after a sign-in the
// text of the session that sign-in just returned (never a stored text read afterwards, which a
// failed keychain write could have left holding another account).
#pragma once

#include <QString>
#include <optional>

namespace zavora {

struct CloudEntry {
    enum class Kind { app, signIn };
    Kind kind = Kind::signIn;
    // For `app`: the account's data folder, whether the core just prepared it, the account.
    QString root;
    bool isNew = false;
    QString userID;
    std::optional<QString> email;

    bool operator==(const CloudEntry&) const = default;

    static CloudEntry signIn() { return {}; }
    static CloudEntry app(QString root, bool isNew, QString userID, std::optional<QString> email) {
        return {Kind::app, std::move(root), isNew, std::move(userID), std::move(email)};
    }

    // `base`: the library root; `session`: a session text or none. No text, a blank one or one
    // the core cannot read gives `signIn`. Fails with CloudError when the folder cannot be
    // prepared (the text names the problem). Synchronous: the core touches the file system.
    static CloudEntry decide(const QString& base, const std::optional<QString>& session);
};

}  // namespace zavora
