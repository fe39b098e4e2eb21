// The signed-in session as the application sees it: the core's stored-session text (kept in the
// secrets store and handed back to the core with every call) and what the core tells about it:
// the account's id, its e-mail and when the access token expires.
//
// Whether the session is about to expire is not kept: a session read an hour ago would still say
// "fresh". `expiring(now)` answers for the moment asked (less than 60 s left, or already expired),
// every time it is asked.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace zavora {

class WireReader;

struct CloudSession {
    QString text;                  // the core's stored-session form, stored unchanged
    QString userID;                // the account's id
    std::optional<QString> email;  // the account's e-mail
    qint64 expiresAt = 0;          // expiry of the access token, seconds since 1970 (UTC)

    // Less than 60 s (60,000 ms) of the access token left at `nowMs` (ms since 1970), or none.
    bool expiring(qint64 nowMs) const;
    QDateTime expiryDate() const;

    bool operator==(const CloudSession&) const = default;

    // The session of a stored text, read by the core at `nowMs`; none when the core cannot read
    // it (the failure is not reported).
    static std::optional<CloudSession> fromText(const QString& text, qint64 nowMs);
    // A session record of a core reply: text, user id, optional e-mail, expiry (i64 seconds) and
    // the core's expiring flag, which is read and dropped.
    static CloudSession read(WireReader& r);
};

}  // namespace zavora
