// Thin calls into the core's catalog operations. The computed channels of a session take two
// calls: the first names the session channels that the catalog's and the user's formulas read, so
// that only those (and two GPS fixes) travel with the second. The table, the id index and the
// defaults are made once per process (function-local statics: the compiler's once-only
// initialisation keeps a concurrent first use safe) and never change afterwards.
#include "math/ChannelCatalog.h"

#include "bridge/Nucleo.h"
#include "math/MathEngine.h"
#include "session/SessionWire.h"

namespace zavora {

namespace {

struct Category {
    const char* title;
    const char* question;
};

// Indexed by the enum's numeric value, so the rows must stay in the order of ChannelCategory:
// engine is 4 and reads the fifth row, "Motor". channelCategory() finds a case by its exact title,
// so rewording a title stops the old text from matching.
const Category kCategories[] = {
    {"Tempo e velocidade", "Onde perdi tempo?"},
    {"Freio e acelerador", "Como estou freando e acelerando?"},
    {"Curvas", "Como estou fazendo as curvas?"},
    {"Aderência e suavidade", "Quanto estou exigindo do pneu?"},
    {"Motor", "O motor e a relação estão certos?"},
    {"Temperaturas", "O motor está na temperatura certa?"},
    {"Dados do aparelho", "Para conferir a gravação"},
};

// Positions 0 to 6 are the seven enum cases; a larger byte, say 9, becomes other. This also keeps
// the index into kCategories within its bounds.
ChannelCategory fromPosition(std::uint8_t p) {
    return p < 7 ? static_cast<ChannelCategory>(p) : ChannelCategory::other;
}

// The fields must be read in exactly the order the core writes them. Each goes into a local first
// because C++ leaves the evaluation order of constructor arguments open, and reads placed there
// could swap fields.
CatalogChannel readEntry(WireReader& r) {
    QString id = r.str();
    QString name = r.str();
    QString unit = r.str();
    const std::uint8_t category = r.u8();
    QString note = r.str();
    std::optional<QString> formula = r.optStr();
    const double frequency = r.f64();
    const bool stepped = r.boolean();
    const bool comparesLaps = r.boolean();
    std::optional<QString> unavailable = r.optStr();
    return CatalogChannel(std::move(id), std::move(name), std::move(unit), fromPosition(category),
                          std::move(note), std::move(formula), frequency, stepped, comparesLaps,
                          std::move(unavailable));
}

// Keeps the session's order and any repeated names.
QStringList channelNames(const XRKSession& session) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(session.channels.size()));
    for (const TelemetryChannel& c : session.channels) names.append(c.name);
    return names;
}

// Shared by category() and isBasic(), whose requests both start and end with these three strings
// in this order.
void writeNames(WireWriter& w, const QString& id, const QString& name, const QString& unit) {
    w.str(id);
    w.str(name);
    w.str(unit);
}

}  // namespace

QString rawValue(ChannelCategory c) {
    return QString::fromUtf8(kCategories[static_cast<int>(c)].title);
}

QString question(ChannelCategory c) {
    return QString::fromUtf8(kCategories[static_cast<int>(c)].question);
}

const QList<ChannelCategory>& allChannelCategories() {
    static const QList<ChannelCategory> all = {
        ChannelCategory::time, ChannelCategory::pedals, ChannelCategory::corner,
        ChannelCategory::grip, ChannelCategory::engine, ChannelCategory::temperature,
        ChannelCategory::other};
    return all;
}

// Compares the whole title, case and accents included; text that matches none of the seven gives
// no value rather than other.
std::optional<ChannelCategory> channelCategory(const QString& raw) {
    for (ChannelCategory c : allChannelCategories()) {
        if (rawValue(c) == raw) return c;
    }
    return std::nullopt;
}

namespace ChannelCatalog {

const QList<CatalogChannel>& all() {
    static const QList<CatalogChannel> table = Nucleo::value(
        Nucleo::Op::catalog, [](WireWriter&) {},
        [](WireReader& r) {
            auto entries = r.list(readEntry);
            return QList<CatalogChannel>(entries.begin(), entries.end());
        });
    return table;
}

// Calling all() inside the initialiser guarantees the table is loaded before it is indexed. The
// index holds copies; if two entries shared an id, the later one would be found here while all()
// would still list both.
const QHash<QString, CatalogChannel>& byID() {
    static const QHash<QString, CatalogChannel> index = [] {
        QHash<QString, CatalogChannel> h;
        for (const CatalogChannel& c : all()) h.insert(c.id(), c);
        return h;
    }();
    return index;
}

// These are plain strings that nothing here checks against the table, so an id renamed in the core
// has to be renamed here as well.
const QStringList& defaults() {
    static const QStringList ids = {QStringLiteral("delta"),     QStringLiteral("speedDiff"),
                                    QStringLiteral("gpsLatAcc"), QStringLiteral("gpsLonAcc"),
                                    QStringLiteral("gComb"),     QStringLiteral("radius"),
                                    QStringLiteral("phase"),     QStringLiteral("rpmSpeed")};
    return ids;
}

// Returns a copy, so a caller that changes the entry's public fields leaves the shared table as it
// was.
std::optional<CatalogChannel> channel(const QString& id) {
    auto it = byID().constFind(id);
    if (it == byID().constEnd()) return std::nullopt;
    return *it;
}

// Ignores case but not surrounding spaces. If several entries had the same name, the first in
// catalog order would win.
std::optional<CatalogChannel> channelNamed(const QString& name) {
    const QString want = name.toLower();
    for (const CatalogChannel& c : all()) {
        if (c.name().toLower() == want) return c;
    }
    return std::nullopt;
}

// An entry with neither a formula nor an unavailable text does not count as replaced, so id()
// gives a math channel of that name its own "math:" id.
std::optional<CatalogChannel> replacedBy(const QString& name) {
    auto c = channelNamed(name);
    if (c && (c->formula || c->unavailable)) return c;
    return std::nullopt;
}

// A math channel named like a replaceable catalog entry, in whatever case, takes that entry's id.
// Any other keeps its name as typed: "Carga" becomes "math:Carga". isBasic() recognises computed
// channels by this prefix, so the two must change together.
QString id(const MathChannel& math) {
    if (auto c = replacedBy(math.name)) return c->id();
    return QStringLiteral("math:") + math.name;
}

QString missing(const CatalogChannel& channel, const QStringList& sessionChannelNames) {
    return Nucleo::value(
        Nucleo::Op::catalogMissing,
        [&](WireWriter& w) {
            w.str(channel.id());
            w.strs(sessionChannelNames);
        },
        [](WireReader& r) { return r.str(); });
}

QString missing(const CatalogChannel& channel, const XRKSession& session) {
    return missing(channel, channelNames(session));
}

std::vector<TelemetryChannel> channels(const XRKSession& session, const QList<MathChannel>& maths) {
    // This request carries only channel names and the formulas, no samples, which keeps it small
    // however long the session is.
    const QStringList needed = Nucleo::call(
        Nucleo::Op::catalogNeeds,
        [&](WireWriter& w) {
            w.strs(channelNames(session));
            writeMaths(w, maths);
        },
        [](WireReader& r) { return r.strs(); });
    // The same maths must go with both requests: the session is trimmed to what the first list of
    // formulas reads, so a different list here could need a channel that was left behind. The
    // maths come before the session in the request.
    return Nucleo::call(
        Nucleo::Op::catalogChannels,
        [&](WireWriter& w) {
            writeMaths(w, maths);
            MathEngine::writeTrimmedSession(w, session, needed);
        },
        [](WireReader& r) { return SessionWire::channels(r); });
}

// For an id in the catalog the table decides, and name and unit are ignored. Only an unknown id
// costs a call to the core, and its answer passes through fromPosition(), so an out-of-range byte
// becomes other.
ChannelCategory category(const QString& id, const QString& name, const QString& unit) {
    if (auto c = channel(id)) return c->category();
    return Nucleo::value(
        Nucleo::Op::catalogCategory, [&](WireWriter& w) { writeNames(w, id, name, unit); },
        [](WireReader& r) { return fromPosition(r.u8()); });
}

bool isBasic(const QString& id, const QString& name, const QString& unit) {
    // Catalog and math channels are derived, so they are ruled out here without asking the core.
    if (byID().contains(id) || id.startsWith(QStringLiteral("math:"))) return false;
    return Nucleo::value(
        Nucleo::Op::catalogIsBasic, [&](WireWriter& w) { writeNames(w, id, name, unit); },
        [](WireReader& r) { return r.boolean(); });
}

// Each column travels with its own distance axis: values with along, then reference with distance.
// Swapping the pairs would turn the sign of the result around. The columns may have gaps, which
// are sent as empty optionals; the distances may not.
Column difference(const Column& values, const std::vector<double>& along, const Column& reference,
                  const std::vector<double>& distance) {
    return Nucleo::call(
        Nucleo::Op::difference,
        [&](WireWriter& w) {
            w.optF64s(values);
            w.f64s(along);
            w.optF64s(reference);
            w.f64s(distance);
        },
        [](WireReader& r) { return r.optF64s(); });
}

Column sectorDelta(const Column& values, const std::vector<double>& along,
                   const std::vector<Sector>& sectors) {
    return Nucleo::call(
        Nucleo::Op::sectorDelta,
        [&](WireWriter& w) {
            w.optF64s(values);
            w.f64s(along);
            // Sectors are written as nested counted lists: the number of sectors, then for each
            // its number of intervals and their bounds. Two sectors with one and two intervals go
            // out as 2, 1, from, to, 2, from, to, from, to. A sector without intervals still
            // writes its 0, so the reader stays in step.
            w.u32(static_cast<std::uint32_t>(sectors.size()));
            for (const Sector& s : sectors) {
                w.u32(static_cast<std::uint32_t>(s.size()));
                for (const auto& [from, to] : s) {
                    w.f64(from);
                    w.f64(to);
                }
            }
        },
        [](WireReader& r) { return r.optF64s(); });
}

}  // namespace ChannelCatalog

}  // namespace zavora
