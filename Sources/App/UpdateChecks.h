// The update check's decisions, apart from any network or window: bytes and the running version
// in, a decision out (or an UpdateFailure saying why not). The hook (Atualizador.h) fetches with
// these rules; the tests run them on bytes alone.
//
// - A version is the program's own form: one to four parts of one to nine ASCII digits separated
//   by dots, without leading zeros ("0" alone is a part), signs or spaces.
// - The feed is read only when its Ed25519 signature verifies under the configured key, and an
//   announcement is read only when every field is well formed and it has not expired.
// - Every address is https and on the host the first request went to; a redirect's `Location`,
//   relative ones included, is resolved against the address it answered.
// - A package is taken up to its announced size and accepted only with its announced SHA-256.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace zavora {

// Why a check ended without an update (Portuguese, for the user).
struct UpdateFailure : std::exception {
    explicit UpdateFailure(QString text) : message(std::move(text)), bytes(message.toUtf8()) {}
    const char* what() const noexcept override { return bytes.constData(); }
    QString message;
    QByteArray bytes;
};

// The two settings of the hook, as validated.
struct UpdateConfig {
    QUrl feed;
    QByteArray publicKey;  // the decoded key (a check refuses to run unless it is 32 bytes)
    QString keyText;

    // The configuration of the two texts, or none when they do not allow an updater.
    static std::optional<UpdateConfig> usable(const QString& feedText, const QString& keyText);
    // The texts the program was built with.
    static QString builtFeed();
    static QString builtKey();
};

// What a verified feed announces.
struct UpdateOffer {
    QString version;
    QUrl package;
    QString type;         // "deb" or "rpm"
    qint64 size = 0;      // bytes
    QByteArray sha256;    // 32 bytes
    QDateTime expires;    // UTC
    bool operator==(const UpdateOffer&) const = default;
};

namespace UpdateChecks {

constexpr qint64 maxFeedBytes = 64 * 1024;
constexpr qint64 maxPackageBytes = qint64(2) * 1024 * 1024 * 1024;
constexpr int maxRedirects = 5;
// The whole feed, redirects included, comes within this time.
constexpr std::chrono::seconds feedDeadline{30};
// A package comes at this pace at least (a slow mobile link), plus the feed's time to start.
constexpr qint64 minimumBytesPerSecond = 32 * 1024;

// The time the whole download of a package of `size` bytes may take.
std::chrono::seconds packageDeadline(qint64 size);

// A version's numbers, or none when it is not in the program's own form.
std::optional<std::vector<quint32>> versionParts(const QString& version);
// True when `candidate` is a newer version than `current`; false when either cannot be read.
bool newer(const QString& candidate, const QString& current);
// Whether `signature` is a valid Ed25519 signature of `data` under `publicKey`.
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

// Fails unless the running version and the key allow a check at all.
void checkReady(const UpdateConfig& config, const QString& currentVersion);
// The announcement of a feed's bytes, verified under `publicKey` and judged at `now`; fails with
// the reason it cannot be trusted or used.
UpdateOffer readFeed(const QByteArray& body, const QByteArray& publicKey, const QDateTime& now);
// The offer of a feed's bytes: none when its version is not newer than `currentVersion`.
std::optional<UpdateOffer> offerOf(const QByteArray& body, const UpdateConfig& config,
                                   const QString& currentVersion, const QDateTime& now);

// Fails unless `url` may be asked for in a fetch that began at `first`.
void checkAddress(const QUrl& url, const QUrl& first);
// Where a redirect from `asked` with this `Location` text goes (relative ones resolved against
// `asked`); fails when it leaves `first`'s host or https.
QUrl redirectTarget(const QUrl& asked, const QByteArray& location, const QUrl& first);

// The failures the fetch reports.
UpdateFailure cutShort();
UpdateFailure tooSlow(bool package);

// A package as it arrives: taken up to its announced size, its digest kept running.
class PackageCheck {
public:
    explicit PackageCheck(const UpdateOffer& offer) : m_offer(offer) {}
    // False when the piece would go past the announced size (the transfer then stops).
    bool accepts(const QByteArray& piece) const { return m_received + piece.size() <= m_offer.size; }
    void add(const QByteArray& piece);
    // Fails unless what arrived is the announced package, whole; `whole` is false when the
    // transfer was stopped for going past the size.
    void verdict(bool whole) const;

private:
    UpdateOffer m_offer;
    qint64 m_received = 0;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

}  // namespace UpdateChecks

}  // namespace zavora
