// The saved analysis record; see SavedAnalysis.h.
#include "analysis/model/SavedAnalysis.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>

#include "library/LibraryJson.h"
#include "support/OrderedJson.h"

namespace zavora {

namespace {

// Turns an open analysis into JSON bytes and back, and names the settings entry it is kept under.
// Writing sends each lap key through small helpers into an ordered writer; reading parses a Qt
// document and rebuilds the members through the matching helpers, so both directions must change
// together. The readers report bad data by throwing a decode error, which decode turns into
// nullopt, so a half-filled record never reaches the caller.
void writeKey(OrderedJson& w, const LapKey& k) {
    w.beginObject();
    w.key("s");
    w.integer(k.s);
    w.key("n");
    w.integer(k.n);
    w.endObject();
}

void writeKeys(OrderedJson& w, const QList<LapKey>& keys) {
    w.beginArray();
    for (const LapKey& k : keys) writeKey(w, k);
    w.endArray();
}

LapKey readKey(const QJsonValue& v) {
    const QJsonObject o = libjson::toObject(v);
    const qint64 s = libjson::integer(o, "s");
    // Checked while the value is still 64 bits wide: the cast below would turn a session such as
    // 4294967296 into 0 and point at another session's lap. The throw makes decode give up the
    // whole record.
    if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max())
        throw libjson::DecodeError{QStringLiteral("s: fora do intervalo")};
    return {static_cast<int>(s), libjson::integer(o, "n")};
}

QList<LapKey> readKeys(const QJsonArray& a) {
    QList<LapKey> out;
    for (const QJsonValue& v : a) out.append(readKey(v));
    return out;
}

}  // namespace

QByteArray SavedAnalysis::encode() const {
    OrderedJson w;
    w.beginObject();
    w.key("sessions");
    w.beginArray();
    for (const QString& s : sessions) w.string(s);
    w.endArray();
    w.key("selected");
    writeKeys(w, selected);
    if (reference) {
        w.key("reference");
        writeKey(w, *reference);
    }
    w.key("colors");
    w.beginArray();
    // Keys and indices alternate in one flat array: lap 3 of session 0 with index 2 is written as
    // {"s":0,"n":3},2. decode walks it in steps of two. QMap iterates in key order, so equal maps
    // give the same sequence.
    for (auto it = colors.cbegin(); it != colors.cend(); ++it) {
        writeKey(w, it.key());
        w.integer(it.value());
    }
    w.endArray();
    if (map) {
        w.key("map");
        w.string(libjson::uuidText(*map));
    }
    if (range) {
        w.key("range");
        w.beginArray();
        for (double v : *range) w.number(v);
        w.endArray();
    }
    if (cursor) {
        w.key("cursor");
        w.number(*cursor);
    }
    if (!ignored.isEmpty()) {
        QList<LapKey> sorted = ignored;
        std::sort(sorted.begin(), sorted.end());
        w.key("ignored");
        writeKeys(w, sorted);
    }
    w.endObject();
    if (w.failed()) return {};
    return w.bytes();
}

std::optional<SavedAnalysis> SavedAnalysis::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    try {
        SavedAnalysis s;
        for (const QJsonValue& v : libjson::array(o, "sessions"))
            s.sessions.append(libjson::toStr(v));
        s.selected = readKeys(libjson::array(o, "selected"));
        if (libjson::present(o, "reference"))
            s.reference = readKey(o.value(QStringLiteral("reference")));
        const QJsonArray colors = libjson::array(o, "colors");
        if (colors.size() % 2 != 0) return std::nullopt;
        // Filtering waits until all pairs are in, so the last entry of a repeated key decides: a
        // lap stored with 4 and later with -1 ends up without an index instead of keeping 4.
        QMap<LapKey, qint64> indices;
        for (qsizetype i = 0; i < colors.size(); i += 2)
            indices.insert(readKey(colors.at(i)), libjson::toInteger(colors.at(i + 1)));
        for (auto it = indices.cbegin(); it != indices.cend(); ++it) {
            if (it.value() >= 0 && it.value() <= std::numeric_limits<int>::max())
                s.colors.insert(it.key(), static_cast<int>(it.value()));
        }
        if (libjson::present(o, "map")) s.map = libjson::uuid(o, "map");
        if (libjson::present(o, "range")) {
            std::vector<double> range;
            for (const QJsonValue& v : libjson::array(o, "range"))
                range.push_back(libjson::toNumber(v));
            s.range = std::move(range);
        }
        s.cursor = libjson::optNumber(o, "cursor");
        if (libjson::present(o, "ignored")) s.ignored = readKeys(libjson::array(o, "ignored"));
        return s;
    } catch (const libjson::DecodeError&) {
        return std::nullopt;
    }
}

// cleanPath drops a trailing slash first, since fileName of "/dados/corridas/" would be empty.
// With or without the slash the result is "analiseAberta.corridas".
QString SavedAnalysis::settingsKey(const QString& root) {
    return QStringLiteral("analiseAberta.") + QFileInfo(QDir::cleanPath(root)).fileName();
}

}  // namespace zavora
