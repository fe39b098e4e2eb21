// The shown-channel setting and the channel rules beside it (see ShownChannels.h).
#include "ZavoraUI/channelgroups/ShownChannels.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

#include "library/DatabaseEntry.h"
#include "math/ChannelCatalog.h"

namespace zavora {

namespace {

// Remembers the catalog's verdict in a function-local table, since byDefault may ask for the same
// channel on every render. The key joins id, name and unit because the verdict depends on all
// three, so a renamed channel is looked up afresh.
bool basic(const AnalysisChannel& c) {
    static QHash<QString, bool> known;
    // The U+001F separator keeps the parts apart: without it, id "ab" with name "c" would share a
    // key with id "a" and name "bc".
    const QString k = c.id + QChar(0x1F) + c.name + QChar(0x1F) + c.unit;
    auto it = known.constFind(k);
    if (it != known.cend()) return *it;
    const bool b = ChannelCatalog::isBasic(c.id, c.name, c.unit);
    known.insert(k, b);
    return b;
}

}  // namespace

namespace ShownChannels {

QSet<QString> changed(const QString& raw) {
    QSet<QString> out;
    for (const QString& piece : raw.split(u'\n', Qt::SkipEmptyParts)) out.insert(piece);
    return out;
}

bool byDefault(const AnalysisChannel& channel) {
    if (ChannelCatalog::defaults().contains(channel.id)) return true;
    if (channel.id.startsWith(QLatin1String("math:"))) return true;
    return basic(channel);
}

bool isOn(const AnalysisChannel& channel, const QString& raw) {
    // Works as an exclusive or: a default-on channel listed in the setting is off, a default-off
    // one listed is on, and an unlisted one keeps its default.
    return byDefault(channel) != changed(raw).contains(channel.id);
}

QString toggle(const QString& id, const QString& raw) {
    // Going through a set also drops blank lines and repeats from the stored text.
    QSet<QString> set = changed(raw);
    if (set.contains(id))
        set.remove(id);
    else
        set.insert(id);
    // QSet has no fixed order, so sorting is what makes equal sets give equal text: "c\na" with
    // "b" toggled becomes "a\nb\nc".
    QStringList ids(set.begin(), set.end());
    // Code-point order: QString's operator< compares UTF-16 units, which differs from code points
    // only beyond the basic plane; compare the UCS-4 forms to be exact.
    std::sort(ids.begin(), ids.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return ids.join(u'\n');
}

}  // namespace ShownChannels

std::optional<CatalogChannel> catalogEntry(const AnalysisChannel& channel) {
    if (auto e = ChannelCatalog::channel(channel.id)) return e;
    return ChannelCatalog::channelNamed(channel.name);
}

bool isComputed(const AnalysisChannel& channel) {
    if (channel.id.startsWith(QLatin1String("math:"))) return true;
    if (channel.id == QLatin1String("brakeG") || channel.id == QLatin1String("invRadius"))
        return true;
    const auto entry = catalogEntry(channel);
    // A channel the catalog doesn't know counts as recorded.
    if (!entry) return false;
    return entry->formula.has_value() || entry->comparesLaps;
}

bool nameMatches(const QString& name, const QString& search) {
    if (search.isEmpty()) return true;
    return Browse::fold(name).contains(Browse::fold(search));
}

}  // namespace zavora
