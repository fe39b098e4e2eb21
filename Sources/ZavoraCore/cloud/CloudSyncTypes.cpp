// State texts, the profile reader and writer, and the step reader.
#include "cloud/CloudSyncTypes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "bridge/WireReader.h"

namespace zavora {

// The switch has no default, so the empty string at the end is reached only when `kind` holds a
// value outside the six cases.
QString CloudSyncState::label() const {
    switch (kind) {
        case Kind::offline:
            return QStringLiteral("sem conexão");
        case Kind::failed:
            return QStringLiteral("erro");
        case Kind::off:
            return QStringLiteral("desligada");
        case Kind::signedOut:
            return QStringLiteral("sem login");
        case Kind::syncing:
            return QStringLiteral("sincronizando…");
        case Kind::idle:
            return QStringLiteral("em dia");
    }
    return {};
}

// The text is handed out only for the offline and failed states; in the others it is withheld even
// if `text` is filled.
std::optional<QString> CloudSyncState::detail() const {
    if (kind == Kind::offline || kind == Kind::failed) return text;
    return std::nullopt;
}

// The match is exact and case-sensitive, so an empty or unfamiliar plan reads as the free one.
QString CloudProfile::planLabel() const {
    return plan == QLatin1String("pro") ? QStringLiteral("Pro") : QStringLiteral("Grátis");
}

// An absent, zero or negative limit gives no fraction, which also keeps the division from dividing
// by zero. The result is not capped: 150 bytes against a limit of 100 gives 1.5.
std::optional<double> CloudProfile::usedFraction() const {
    if (!limitBytes || *limitBytes <= 0) return std::nullopt;
    return static_cast<double>(bytes) / static_cast<double>(*limitBytes);
}

namespace {

// A decoding step: false when the value has the wrong kind.
struct Reader {
    // Held by reference, so the object must outlive the reader; `fromJson` keeps it in a local.
    const QJsonObject& o;
    // Once false it stays false: the reads carry on with placeholder values and the caller checks
    // once at the end.
    bool ok = true;

    // A missing key and an explicit null count alike as absent.
    bool has(const char* key) const {
        const QJsonValue v = o.value(QLatin1String(key));
        return !v.isUndefined() && !v.isNull();
    }
    // For a required key: missing or null is not a string either, so it clears `ok`.
    QString text(const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) ok = false;
        return v.toString();
    }
    std::optional<QString> optText(const char* key) {
        if (!has(key)) return std::nullopt;
        return text(key);
    }
    // 12 and 12.0 pass, while 12.5, a string or a missing key clears `ok` and gives 0.
    qint64 integer(const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        const double d = v.toDouble();
        // Whole numbers only, within the range a double holds exactly.
        if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 9007199254740992.0) {
            ok = false;
            return 0;
        }
        return static_cast<qint64>(d);
    }
    std::optional<qint64> optInteger(const char* key) {
        // Tested first because `integer` would treat an absent value as a failure.
        if (!has(key)) return std::nullopt;
        return integer(key);
    }
    std::optional<bool> optFlag(const char* key) {
        if (!has(key)) return std::nullopt;
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool()) ok = false;
        return v.toBool();
    }
    std::optional<QMap<QString, QString>> optMap(const char* key) {
        if (!has(key)) return std::nullopt;
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject()) {
            ok = false;
            return std::nullopt;
        }
        QMap<QString, QString> out;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            // One value that is not a string rejects the whole profile, not just its entry.
            if (!it.value().isString()) ok = false;
            out.insert(it.key(), it.value().toString());
        }
        return out;
    }
};

}  // namespace

std::optional<CloudProfile> CloudProfile::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    Reader r{o};
    CloudProfile p;
    p.email = r.optText("email");
    p.name = r.optText("nome");
    p.role = r.text("papel");
    p.plan = r.text("plano");
    p.planUntil = r.optText("plano_ate");
    p.records = r.integer("registros");
    p.files = r.integer("arquivos");
    p.bytes = r.integer("bytes");
    p.limitBytes = r.optInteger("limite_bytes");
    p.secondFactor = r.optFlag("segunda_etapa");
    p.config = r.optMap("config");
    // An optional field of the wrong kind also ends here; only an absent or null one is left
    // empty.
    if (!r.ok) return std::nullopt;
    return p;
}

// Uses the keys `fromJson` reads. Empty optionals are left out and so come back empty, while an
// empty `config` map is written as an object and stays distinct from no map.
QByteArray CloudProfile::toJson() const {
    QJsonObject o;
    if (email) o.insert(QStringLiteral("email"), *email);
    if (name) o.insert(QStringLiteral("nome"), *name);
    o.insert(QStringLiteral("papel"), role);
    o.insert(QStringLiteral("plano"), plan);
    if (planUntil) o.insert(QStringLiteral("plano_ate"), *planUntil);
    o.insert(QStringLiteral("registros"), records);
    o.insert(QStringLiteral("arquivos"), files);
    o.insert(QStringLiteral("bytes"), bytes);
    if (limitBytes) o.insert(QStringLiteral("limite_bytes"), *limitBytes);
    if (secondFactor) o.insert(QStringLiteral("segunda_etapa"), *secondFactor);
    if (config) {
        QJsonObject m;
        for (auto it = config->begin(); it != config->end(); ++it) m.insert(it.key(), it.value());
        o.insert(QStringLiteral("config"), m);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The reads follow the order of the fields on the wire, so moving one would shift every value
// after it. A boolean ahead of the request and of the end tells whether that part follows; either,
// both or neither may be present.
CloudSyncStep CloudSyncStep::read(WireReader& r) {
    CloudSyncStep s;
    if (r.boolean()) s.request = CloudRequest::read(r);
    if (r.boolean()) {
        CloudSyncEnd e;
        e.state = r.u8();
        e.message = r.str();
        e.sent = r.u32();
        e.received = r.u32();
        e.downloaded = r.u32();
        e.missing = r.u32();
        e.pending = r.u32();
        s.end = std::move(e);
    }
    s.reload = r.boolean();
    s.newSession = r.optStr();
    s.signOut = r.boolean();
    return s;
}

}  // namespace zavora
