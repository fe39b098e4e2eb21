// Small records and pure functions the account features share: the second factors of the
// signed-in account and the answer of an authenticator-app enrolment (both read from backend
// JSON, which is never trusted: anything of the wrong shape gives an empty list or no record),
// the short text of a byte count, and the application side of the backend's remote settings
// (the keys an administrator may edit, the update notice, and the dotted-version comparison), and
// the check of a backend id.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace zavora {

struct CloudFactor {
    QString id;
    QString name;
    QString status;
    QString type;

    bool verified() const { return status == QLatin1String("verified"); }
    bool operator==(const CloudFactor&) const = default;

    // A JSON array of objects {"id","nome","status","tipo"}; anything else gives an empty list.
    static QList<CloudFactor> list(const QByteArray& json);
};

struct TotpEnrollment {
    QString factorID;
    QString secret;
    QString uri;

    bool operator==(const TotpEnrollment&) const = default;

    // {"id": text, "totp": {"secret","uri"}}; none without the id or the "totp" object.
    static std::optional<TotpEnrollment> fromJson(const QByteArray& json);
};

// True for the 8-4-4-4-12 hexadecimal form of the ids the backend gives accounts, factors and
// challenges: the core's own rule, so an id the core would refuse is refused here too.
namespace CloudId {
bool valid(const QString& s);
}  // namespace CloudId

namespace CloudSize {
// "0 MB", "< 1 MB", whole megabytes below 1 GB, then gigabytes with one decimal and a comma
// ("1,5 GB"; "10 GB" without ",0"), whatever the locale.
QString text(qint64 bytes);
}  // namespace CloudSize

namespace AppConfig {
inline const QString updateMessage =
    QStringLiteral("Atualize o Velmora para continuar sincronizando.");
// The remote settings an administrator edits, in the console's order: (key, label).
const QList<QPair<QString, QString>>& keys();
// True when `version` is strictly older than `minimum`, comparing dotted integers (missing parts
// count as 0). An absent or unreadable text on either side gives false.
bool olderThan(const std::optional<QString>& version, const std::optional<QString>& minimum);
}  // namespace AppConfig

}  // namespace zavora
