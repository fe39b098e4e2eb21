// The records of the sync driver: its visible state with the user's texts, the badge of the sync
// indicator, the account profile as the backend returns it, and the step and end report of a
// cycle as the core returns them. `CloudSync` names them as CloudSync::State, ::Badge, ::Profile,
// ::Step and ::End.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

#include "cloud/CloudRequest.h"

namespace zavora {

class WireReader;

struct CloudSyncState {
    enum class Kind { offline, failed, off, signedOut, syncing, idle };
    Kind kind = Kind::off;
    QString text;  // offline and failed only

    static CloudSyncState offline(QString t) { return {Kind::offline, std::move(t)}; }
    static CloudSyncState failed(QString t) { return {Kind::failed, std::move(t)}; }
    static CloudSyncState off() { return {Kind::off, {}}; }
    static CloudSyncState signedOut() { return {Kind::signedOut, {}}; }
    static CloudSyncState syncing() { return {Kind::syncing, {}}; }
    static CloudSyncState idle() { return {Kind::idle, {}}; }

    // "sem conexão", "erro", "desligada", "sem login", "sincronizando…", "em dia"
    QString label() const;
    // The text of offline and failed; none for the others.
    std::optional<QString> detail() const;

    bool operator==(const CloudSyncState& o) const {
        if (kind != o.kind) return false;
        return (kind != Kind::offline && kind != Kind::failed) || text == o.text;
    }
};

enum class CloudSyncBadge { hidden, upToDate, syncing, pending, offline, error };

// The account profile; a missing required key or a value of the wrong kind makes the whole answer
// unreadable, absent optional keys stay absent.
struct CloudProfile {
    std::optional<QString> email;                  // "email"
    std::optional<QString> name;                   // "nome"
    QString role;                                  // "papel" (required)
    QString plan;                                  // "plano" (required)
    std::optional<QString> planUntil;              // "plano_ate"
    qint64 records = 0;                            // "registros" (required)
    qint64 files = 0;                              // "arquivos" (required)
    qint64 bytes = 0;                              // "bytes" (required)
    std::optional<qint64> limitBytes;              // "limite_bytes"
    std::optional<bool> secondFactor;              // "segunda_etapa"
    std::optional<QMap<QString, QString>> config;  // "config": remote settings

    bool isAdmin() const { return role == QLatin1String("admin"); }
    QString planLabel() const;
    std::optional<double> usedFraction() const;

    bool operator==(const CloudProfile&) const = default;

    static std::optional<CloudProfile> fromJson(const QByteArray& json);
    QByteArray toJson() const;
};

struct CloudSyncEnd {
    std::uint8_t state = 0;  // 0 success, 1 connection problem, 2 session refused, 3 failure
    QString message;
    qint64 sent = 0;
    qint64 received = 0;
    qint64 downloaded = 0;
    qint64 missing = 0;
    qint64 pending = 0;
    bool operator==(const CloudSyncEnd&) const = default;
};

struct CloudSyncStep {
    std::optional<CloudRequest> request;
    std::optional<CloudSyncEnd> end;
    bool reload = false;
    std::optional<QString> newSession;
    bool signOut = false;

    // The core's step record (throws WireReader::Malformed when it does not parse).
    static CloudSyncStep read(WireReader& r);
};

struct GeneralNotice {
    QString text;
    QString color;
    bool operator==(const GeneralNotice&) const = default;
};

}  // namespace zavora
