// Analysis cards; see AnalysisCard.h.
#include "analysis/layout/AnalysisCard.h"

#include <QJsonArray>
#include <limits>

#include "library/LibraryJson.h"
#include "support/OrderedJson.h"

namespace zavora {

namespace {

QStringList strings(const QJsonArray& a) {
    QStringList out;
    out.reserve(a.size());
    for (const QJsonValue& v : a) out.append(libjson::toStr(v));
    return out;
}

void writeStrings(OrderedJson& w, const QStringList& list) {
    w.beginArray();
    for (const QString& s : list) w.string(s);
    w.endArray();
}

}  // namespace

AnalysisCard AnalysisCard::make(Kind kind, QStringList channels) {
    AnalysisCard c;
    c.id = QUuid::createUuid();
    c.kind = kind;
    c.channels = std::move(channels);
    return c;
}

QString kindRaw(AnalysisCard::Kind kind) {
    switch (kind) {
        case AnalysisCard::Kind::chart:
            return QStringLiteral("chart");
        case AnalysisCard::Kind::map:
            return QStringLiteral("map");
        case AnalysisCard::Kind::video:
            return QStringLiteral("video");
        case AnalysisCard::Kind::splits:
            return QStringLiteral("splits");
    }
    // Reached only by a value outside the enumeration; the fallback is a spelling that
    // kindFromRaw() can read back.
    return QStringLiteral("chart");
}

std::optional<AnalysisCard::Kind> kindFromRaw(const QString& raw) {
    // The reverse lookup compares against kindRaw(), so each stored spelling exists in one place.
    // A new kind must also be added to this list, or cards saved with it would read as no card.
    // The match is exact, including case.
    for (auto k : {AnalysisCard::Kind::chart, AnalysisCard::Kind::map, AnalysisCard::Kind::video,
                   AnalysisCard::Kind::splits}) {
        if (kindRaw(k) == raw) return k;
    }
    return std::nullopt;
}

QString kindTitle(AnalysisCard::Kind kind) {
    switch (kind) {
        case AnalysisCard::Kind::chart:
            return QStringLiteral("Gráfico");
        case AnalysisCard::Kind::map:
            return QStringLiteral("Mapa da pista");
        case AnalysisCard::Kind::video:
            return QStringLiteral("Onboard");
        case AnalysisCard::Kind::splits:
            return QStringLiteral("Parciais");
    }
    return {};
}

void AnalysisCard::write(OrderedJson& w) const {
    w.beginObject();
    w.key("id");
    w.string(libjson::uuidText(id));
    w.key("kind");
    w.string(kindRaw(kind));
    w.key("channels");
    writeStrings(w, channels);
    w.key("minimized");
    w.boolean(minimized);
    // Unset optional fields are left out rather than written as null.
    if (session) {
        w.key("session");
        w.integer(*session);
    }
    // An empty list that is set is still written as an empty array, which keeps it distinct from
    // statistics that were never chosen.
    if (stats) {
        w.key("stats");
        writeStrings(w, *stats);
    }
    w.endObject();
}

std::optional<AnalysisCard> AnalysisCard::fromJson(const QJsonObject& o) {
    // The decoding helpers report a failed field by throwing, so one handler covers all of them
    // and a half-filled card is never returned.
    try {
        AnalysisCard c;
        c.id = libjson::uuid(o, "id");
        const auto kind = kindFromRaw(libjson::str(o, "kind"));
        // An unknown kind is an ordinary empty result rather than an exception, so it needs its
        // own exit.
        if (!kind) return std::nullopt;
        c.kind = *kind;
        c.channels = strings(libjson::array(o, "channels"));
        c.minimized = libjson::boolean(o, "minimized");
        if (const auto s = libjson::optInteger(o, "session")) {
            // The stored integer can be wider than int. It is checked before the cast, so
            // 3000000000 rejects the card where int has 32 bits instead of turning into another
            // session number.
            if (*s < std::numeric_limits<int>::min() || *s > std::numeric_limits<int>::max())
                return std::nullopt;
            c.session = static_cast<int>(*s);
        }
        if (libjson::present(o, "stats")) c.stats = strings(libjson::array(o, "stats"));
        return c;
    } catch (const libjson::DecodeError&) {
        return std::nullopt;
    }
}

}  // namespace zavora
