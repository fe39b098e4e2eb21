// Session tags, lap notes, videos, corner labels and their JSON forms (see header).
#include "library/SessionTags.h"

#include <QJsonArray>

#include "library/LibraryJson.h"

namespace zavora {

using namespace libjson;

namespace {
// Converts the session records to JSON and back with the LibraryJson helpers. Each toJson is
// paired with a fromJson that reads the same keys, so a key renamed on one side must change on the
// other. Values held as double pass requireFinite before they are written. SessionTags nests its
// video and lap notes by calling their own pair. One trimming loop serves both public trim
// functions, and the tag setter and the track key go through it.
bool isLineOrSpace(char32_t c) {
    const auto cat = QChar::category(c);
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line ||
           cat == QChar::Separator_Paragraph || c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85;
}
bool isSpaceOrTab(char32_t c) { return QChar::category(c) == QChar::Separator_Space || c == 0x09; }

// Moves a forward and b backward over code points that satisfy pred, then copies what lies
// between. Positions count UTF-16 units, so a code point outside the basic plane moves them by
// two.
template <typename Pred>
QString trimBy(const QString& s, Pred pred) {
    qsizetype a = 0, b = s.size();
    auto at = [&](qsizetype i, bool back) -> std::pair<char32_t, int> {
        if (!back) {
            // The bounds test keeps a high surrogate at the very end from reading past the string;
            // it is then tested alone as one unit.
            if (QChar::isHighSurrogate(s[i].unicode()) && i + 1 < s.size())
                return {QChar::surrogateToUcs4(s[i], s[i + 1]), 2};
            return {s[i].unicode(), 1};
        }
        // Going backward, i is one past the character, so the pair sits at i - 2 and i - 1.
        if (QChar::isLowSurrogate(s[i - 1].unicode()) && i - 2 >= 0)
            return {QChar::surrogateToUcs4(s[i - 2], s[i - 1]), 2};
        return {s[i - 1].unicode(), 1};
    };
    while (a < b) {
        auto [c, n] = at(a, false);
        if (!pred(c)) break;
        a += n;
    }
    // Stops at a, not at 0: for a string of blanks only, the first loop has already brought a to
    // the end, and the result is empty.
    while (b > a) {
        auto [c, n] = at(b, true);
        if (!pred(c)) break;
        b -= n;
    }
    return s.mid(a, b - a);
}

}  // namespace

QString trimWhitespaceAndLines(const QString& s) { return trimBy(s, isLineOrSpace); }
QString trimSpacesAndTabs(const QString& s) { return trimBy(s, isSpaceOrTab); }

QString fieldRaw(DatabaseField f) {
    switch (f) {
        case DatabaseField::driver:
            return QStringLiteral("driver");
        case DatabaseField::championship:
            return QStringLiteral("championship");
        case DatabaseField::track:
            return QStringLiteral("track");
        case DatabaseField::kart:
            return QStringLiteral("kart");
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    return {};
}

QString fieldTitle(DatabaseField f) {
    switch (f) {
        case DatabaseField::driver:
            return QStringLiteral("Piloto");
        case DatabaseField::championship:
            return QStringLiteral("Campeonato");
        case DatabaseField::track:
            return QStringLiteral("Pista");
        case DatabaseField::kart:
            return QStringLiteral("Categoria");
    }
    return {};
}

// Compares the raw text exactly, case included: "kart" is found, "Kart" gives nullopt.
std::optional<DatabaseField> fieldFromRaw(const QString& raw) {
    for (DatabaseField f : allFields)
        if (fieldRaw(f) == raw) return f;
    return std::nullopt;
}

QJsonObject SessionVideo::toJson() const {
    QJsonObject o{{"path", path}};
    // An offset of 0 is still written, because the test is for presence and not for the value.
    if (offset) {
        requireFinite(*offset);
        o.insert("offset", *offset);
    }
    return o;
}
SessionVideo SessionVideo::fromJson(const QJsonObject& o) {
    return SessionVideo{str(o, "path"), optNumber(o, "offset")};
}

QJsonObject LapNote::toJson() const {
    // JSON has no form for NaN or infinity, so the check comes before the object is built.
    requireFinite(time);
    return QJsonObject{
        {"id", uuidText(id)}, {"lap", lap}, {"time", time}, {"channel", channel}, {"text", text}};
}
LapNote LapNote::fromJson(const QJsonObject& o) {
    // The braces fill the members in declaration order. Channel and text are both strings, so
    // swapping them in the struct would still compile and exchange their contents.
    return LapNote{uuid(o, "id"), integer(o, "lap"), number(o, "time"), str(o, "channel"),
                   str(o, "text")};
}

QJsonObject CornerLabel::toJson() const {
    requireFinite(lat);
    requireFinite(lon);
    return QJsonObject{{"lat", lat}, {"lon", lon}, {"name", name}};
}
CornerLabel CornerLabel::fromJson(const QJsonObject& o) {
    return CornerLabel{number(o, "lat"), number(o, "lon"), str(o, "name")};
}

QJsonObject MapOffset::toJson() const {
    requireFinite(east);
    requireFinite(north);
    return QJsonObject{{"east", east}, {"north", north}};
}

MapOffset MapOffset::fromJson(const QJsonObject& o) {
    return MapOffset{number(o, "east"), number(o, "north")};
}

const std::optional<QString>& SessionTags::get(DatabaseField f) const {
    switch (f) {
        case DatabaseField::driver:
            return driver;
        case DatabaseField::championship:
            return championship;
        case DatabaseField::track:
            return track;
        case DatabaseField::kart:
            return kart;
    }
    // The function returns a reference, so even a value outside the enum needs an existing member
    // to refer to.
    return driver;
}

void SessionTags::set(DatabaseField f, const std::optional<QString>& value) {
    // Starts absent and is assigned in either case, so passing nullopt or only blanks clears the
    // field: "  Ana " stores "Ana", "   " removes the name.
    std::optional<QString> v;
    if (value) {
        const QString t = trimWhitespaceAndLines(*value);
        if (!t.isEmpty()) v = t;
    }
    switch (f) {
        case DatabaseField::driver:
            driver = v;
            break;
        case DatabaseField::championship:
            championship = v;
            break;
        case DatabaseField::track:
            track = v;
            break;
        case DatabaseField::kart:
            kart = v;
            break;
    }
}

QJsonObject SessionTags::toJson() const {
    QJsonObject o;
    auto text = [&](const char* k, const std::optional<QString>& v) {
        if (v) o.insert(QLatin1String(k), *v);
    };
    text("driver", driver);
    text("championship", championship);
    text("track", track);
    text("kart", kart);
    text("notes", notes);
    text("date", date);
    text("time", time);
    // A list that is present but empty still gets its key, which keeps it distinct from an absent
    // one.
    if (excludedLaps) o.insert("excludedLaps", integers(*excludedLaps));
    if (bestLapMs) o.insert("bestLapMs", *bestLapMs);
    if (bestLapNumber) o.insert("bestLapNumber", *bestLapNumber);
    if (lapColors) {
        QJsonObject c;
        for (auto it = lapColors->cbegin(); it != lapColors->cend(); ++it)
            c.insert(it.key(), it.value());
        o.insert("lapColors", c);
    }
    if (video) o.insert("video", video->toJson());
    if (annotations) {
        QJsonArray a;
        for (const LapNote& n : *annotations) a.append(n.toJson());
        o.insert("annotations", a);
    }
    return o;
}

SessionTags SessionTags::fromJson(const QJsonObject& o) {
    SessionTags t;
    t.driver = optStr(o, "driver");
    t.championship = optStr(o, "championship");
    t.track = optStr(o, "track");
    t.kart = optStr(o, "kart");
    t.notes = optStr(o, "notes");
    t.date = optStr(o, "date");
    t.time = optStr(o, "time");
    t.excludedLaps = optIntegers(o, "excludedLaps");
    t.bestLapMs = optInteger(o, "bestLapMs");
    t.bestLapNumber = optInteger(o, "bestLapNumber");
    // There is no try around the colours, so a DecodeError raised while reading one ends the whole
    // fromJson, unlike one from a single lap note below.
    if (present(o, "lapColors")) {
        QMap<QString, QString> m;
        const QJsonObject c = object(o, "lapColors");
        for (auto it = c.begin(); it != c.end(); ++it) m.insert(it.key(), toStr(it.value()));
        t.lapColors = m;
    }
    if (present(o, "video")) t.video = SessionVideo::fromJson(object(o, "video"));
    if (present(o, "annotations")) {
        QList<LapNote> notes;
        // One note that does not read is left out, not the whole record: the session's other
        // tags and notes stay, and the next write carries only the notes that read.
        for (const QJsonValue& v : array(o, "annotations")) {
            // The try encloses one element only. The array itself is fetched in the loop header,
            // outside it, so an error there still fails the record.
            try {
                notes.append(LapNote::fromJson(toObject(v)));
            } catch (const DecodeError&) {
            }
        }
        // An array that yields no note, an empty one included, reads back as absent.
        if (!notes.isEmpty()) t.annotations = notes;
    }
    return t;
}

QString cornerKey(const QString& track) {
    // Trimming and lower-casing make " Pista Sul" and "pista sul" share one key.
    const QString k = trimWhitespaceAndLines(track).toLower();
    return k.isEmpty() ? QStringLiteral("sem pista") : k;
}

QString sessionKey(const QString& deviceKey, const DashSession& session) {
    QString key;
    // Room for the device key, the "#" and 64 more characters; this is capacity only, and a longer
    // identity still fits because the string grows.
    key.reserve(deviceKey.size() + 1 + 64);
    key.append(deviceKey).append(u'#');
    session.appendId(key);
    return key;
}

}  // namespace zavora
