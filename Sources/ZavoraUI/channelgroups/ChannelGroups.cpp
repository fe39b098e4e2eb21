// The channel categories (see ChannelGroups.h).
#include "ZavoraUI/channelgroups/ChannelGroups.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include "analysis/model/AnalysisState.h"
#include "math/ChannelCatalog.h"
#include "support/OrderedJson.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// The case names of the catalog categories, in the catalog's order: the ids of the defaults.
QString caseName(ChannelCategory c) {
    // There is no default branch: each enumerator has its own line, and the return after the
    // switch only serves a value outside them.
    switch (c) {
        case ChannelCategory::time: return QStringLiteral("time");
        case ChannelCategory::pedals: return QStringLiteral("pedals");
        case ChannelCategory::corner: return QStringLiteral("corner");
        case ChannelCategory::grip: return QStringLiteral("grip");
        case ChannelCategory::engine: return QStringLiteral("engine");
        case ChannelCategory::temperature: return QStringLiteral("temperature");
        case ChannelCategory::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

// The catalog category of a channel, remembered: the core is asked once per id, name and unit.
QString catalogCategory(const AnalysisChannel& c) {
    // Lives as long as the program and has no lock, so calls must stay on one thread. Entries are
    // never dropped, which is harmless to correctness because the key holds everything the catalog
    // is asked about.
    static QHash<QString, QString> known;
    // The separator keeps the three parts apart: without it, id "ab" with name "c" and id "a" with
    // name "bc" would share one entry.
    const QString k = c.id + QChar(0x1F) + c.name + QChar(0x1F) + c.unit;
    auto it = known.constFind(k);
    if (it != known.cend()) return *it;
    const QString id = caseName(ChannelCatalog::category(c.id, c.name, c.unit));
    known.insert(k, id);
    return id;
}

// Decodes all or nothing: one element of the wrong shape discards the whole text, and the
// constructor then uses the defaults. An empty text is not valid JSON and takes the same path,
// while "[]" is valid and gives an empty list. Members other than the three read here are ignored
// and are lost at the next write.
std::optional<QList<ChannelGroup>> decode(const QString& raw) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<ChannelGroup> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QLatin1String("id"));
        const QJsonValue name = o.value(QLatin1String("name"));
        const QJsonValue channels = o.value(QLatin1String("channels"));
        // A missing member reads as an undefined value, so it fails these tests just as a wrong
        // type does.
        if (!id.isString() || !name.isString() || !channels.isArray()) return std::nullopt;
        ChannelGroup g{id.toString(), name.toString(), {}};
        for (const QJsonValue& c : channels.toArray()) {
            if (!c.isString()) return std::nullopt;
            g.channels.append(c.toString());
        }
        out.append(g);
    }
    return out;
}

}  // namespace

// Both id and name must match, so a renamed default loses its question, and so does a new category
// that happens to carry a catalog name. The call is qualified because this member hides the free
// function of the same name.
std::optional<QString> ChannelGroup::question() const {
    for (ChannelCategory c : allChannelCategories()) {
        if (caseName(c) == id && rawValue(c) == name) return zavora::question(c);
    }
    return std::nullopt;
}

QList<ChannelGroup> ChannelGroups::defaults() {
    QList<ChannelGroup> list;
    for (ChannelCategory c : allChannelCategories()) list.append({caseName(c), rawValue(c), {}});
    list.append({QString::fromLatin1(catchAll), QStringLiteral("Sem categoria"), {}});
    return list;
}

// Two repairs happen in turn: undecodable text becomes the defaults, then a list without the
// catch-all gets one at its end. The text "[]" therefore gives a list holding just "Sem
// categoria".
ChannelGroups::ChannelGroups(const QString& raw) {
    if (auto decoded = decode(raw))
        list = *decoded;
    else
        list = defaults();
    // home, arrange and remove count on the catch-all being present; remove even uses its index
    // without a check.
    if (indexOf(QString::fromLatin1(catchAll)) < 0)
        list.append({QString::fromLatin1(catchAll), QStringLiteral("Sem categoria"), {}});
}

ChannelGroups ChannelGroups::read(const Settings& settings) {
    return ChannelGroups(settings.text(QString::fromLatin1(key)));
}

// The comparison is between texts, not lists. An empty setting decodes to the defaults, whose text
// is not empty, so the first edit stores them even if the change itself did nothing.
void ChannelGroups::edit(Settings& settings, const std::function<void(ChannelGroups&)>& change) {
    const QString before = settings.text(QString::fromLatin1(key));
    ChannelGroups groups(before);
    change(groups);
    const QString after = groups.raw();
    if (after != before) settings.setValue(QString::fromLatin1(key), after);
}

QString ChannelGroups::raw() const {
    OrderedJson w;
    w.beginArray();
    for (const ChannelGroup& g : list) {
        w.beginObject();
        w.key("id");
        w.string(g.id);
        w.key("name");
        w.string(g.name);
        w.key("channels");
        w.beginArray();
        for (const QString& c : g.channels) w.string(c);
        w.endArray();
        w.endObject();
    }
    w.endArray();
    if (w.failed()) return {};
    // The stored form writes a solidus as "\/". Outside strings JSON has no solidus, and no
    // escape the writer makes contains one, so every solidus of the text is inside a string.
    QByteArray bytes = w.bytes();
    // For example, a name holding km/h is stored as km\/h, and the JSON parser reads it back as
    // km/h.
    bytes.replace('/', "\\/");
    return QString::fromUtf8(bytes);
}

int ChannelGroups::indexOf(const QString& group) const {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).id == group) return static_cast<int>(i);
    return -1;
}

QString ChannelGroups::home(const AnalysisChannel& c) const {
    QString id;
    // A math channel goes to the catch-all only when the catalog knows neither its id nor its
    // name; otherwise it is classified like the rest.
    if (c.id.startsWith(QLatin1String("math:")) && !ChannelCatalog::channel(c.id) &&
        !ChannelCatalog::channelNamed(c.name))
        id = QString::fromLatin1(catchAll);
    else
        id = catalogCategory(c);
    if (indexOf(id) < 0) return QString::fromLatin1(catchAll);
    return id;
}

// The result runs parallel to the category list: entry i belongs to category i. Each entry holds
// the listed channels first, in their stored order, then those the home rule sends there. An id
// listed by two categories appears in both.
QList<QList<AnalysisChannel>> ChannelGroups::arrange(const QList<AnalysisChannel>& all) const {
    QSet<QString> listed;
    for (const ChannelGroup& g : list)
        for (const QString& c : g.channels) listed.insert(c);
    QHash<QString, qsizetype> byID;
    // Walking backwards lets the earliest duplicate win: with one id at positions 2 and 5, 5 is
    // inserted first and then overwritten by 2.
    for (qsizetype i = all.size() - 1; i >= 0; --i) byID.insert(all.at(i).id, i);
    // Channels placed by the home rule, per category id, in `all`'s order.
    QHash<QString, QList<AnalysisChannel>> homed;
    for (const AnalysisChannel& c : all)
        if (!listed.contains(c.id)) homed[home(c)].append(c);
    QList<QList<AnalysisChannel>> out;
    out.reserve(list.size());
    for (const ChannelGroup& g : list) {
        QList<AnalysisChannel> shown;
        // A repeated id shows the first category with that id twice, as `channels` would.
        const ChannelGroup& first = list.at(indexOf(g.id));
        for (const QString& id : first.channels) {
            auto it = byID.constFind(id);
            // A listed id with no channel in the given list is skipped here but stays stored, so
            // it shows again in its old place once the channel returns.
            if (it != byID.cend()) shown.append(all.at(*it));
        }
        shown.append(homed.value(g.id));
        out.append(shown);
    }
    return out;
}

QList<AnalysisChannel> ChannelGroups::channels(const QString& group,
                                               const QList<AnalysisChannel>& all) const {
    const int i = indexOf(group);
    if (i < 0) {
        // No such category: only what the home rule sends there (nothing, since a home that is
        // not in the list becomes the catch-all).
        return {};
    }
    return arrange(all).at(i);
}

// Rewrites ids in place, so the channel keeps its category and its position.
void ChannelGroups::replace(const QString& from, const QString& to) {
    for (ChannelGroup& g : list)
        for (QString& c : g.channels)
            if (c == from) c = to;
}

// Writes the ids that arrange shows by the home rule into the categories showing them. They go
// after the listed ids, in the order shown, so the display does not change.
void ChannelGroups::freeze(const QList<AnalysisChannel>& all) {
    const QList<QList<AnalysisChannel>> shown = arrange(all);
    QList<QStringList> extra;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QStringList add;
        // The second test keeps an id that occurs twice in the channel list from being written
        // twice.
        for (const AnalysisChannel& c : shown.at(i))
            if (!list.at(i).channels.contains(c.id) && !add.contains(c.id)) add.append(c.id);
        extra.append(add);
    }
    for (qsizetype i = 0; i < list.size(); ++i) list[i].channels.append(extra.at(i));
}

void ChannelGroups::move(const QString& channel, const QString& group,
                         const std::optional<QString>& anchor, const QList<AnalysisChannel>& all) {
    if (anchor && *anchor == channel) return;
    const int target = indexOf(group);
    if (target < 0) return;
    // From here on each channel in the given list is listed somewhere, so moving one leaves the
    // others in place.
    freeze(all);
    bool listed = false;
    for (const ChannelGroup& g : list) listed = listed || g.channels.contains(channel);
    // Still unlisted after the freeze means the id belongs to no known channel. The move stops,
    // though the frozen lists stay.
    if (!listed) return;
    qsizetype at = -1;
    // The index is taken before the channel is removed, so the direction matters. In a, b, c, d,
    // moving d onto b gives a, d, b, c, while moving a onto d gives b, c, d, a.
    if (anchor) at = list.at(target).channels.indexOf(*anchor);
    for (ChannelGroup& g : list) g.channels.removeAll(channel);
    QStringList& into = list[target].channels;
    // Covers a move without an anchor and an anchor that the target category does not list: the
    // channel goes last.
    if (at < 0 || at > into.size())
        into.append(channel);
    else
        into.insert(at, channel);
}

// Both indexes are taken before the removal, so the category ends up at the target's old index. In
// a, b, c, moving c to a gives c, a, b, and moving a to c gives b, c, a.
void ChannelGroups::moveGroup(const QString& from, const QString& to) {
    const int s = indexOf(from);
    const int d = indexOf(to);
    if (s < 0 || d < 0) return;
    const ChannelGroup moved = list.takeAt(s);
    list.insert(d, moved);
}

void ChannelGroups::rename(const QString& group, const QString& name) {
    const QString trimmed = name.trimmed();
    // A blank name leaves the old one in place.
    if (trimmed.isEmpty()) return;
    const int i = indexOf(group);
    if (i < 0) return;
    list[i].name = trimmed;
}

void ChannelGroups::remove(const QString& group, const QList<AnalysisChannel>& all) {
    if (group == QLatin1String(catchAll)) return;
    // Freezing first turns the channels shown here by the home rule into listed ids, so they
    // travel to the catch-all together with the listed ones and keep their order.
    freeze(all);
    const int i = indexOf(group);
    if (i < 0) return;
    const ChannelGroup gone = list.takeAt(i);
    // The catch-all is looked up after the removal, since taking out an earlier category shifts
    // its index.
    list[indexOf(QString::fromLatin1(catchAll))].channels.append(gone.channels);
}

QString ChannelGroups::insertNew() {
    // The random id is what tells new categories apart, as they all start with the same name.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    list.prepend({id, QStringLiteral("Nova categoria"), {}});
    return id;
}

QList<AnalysisChannel> everyChannel(const AnalysisState& state) {
    // Without a database nothing is hidden.
    const QSet<QString> hidden =
        state.database() ? state.database()->hiddenChannels() : QSet<QString>();
    std::vector<const XRKSession*> sessions;
    for (const AnalysisLoaded& l : state.sessions()) sessions.push_back(&l.data.session);
    QList<AnalysisChannel> list = AnalysisState::channels(sessions, true, {});
    list.removeIf([&](const AnalysisChannel& c) { return hidden.contains(c.id); });
    return list;
}

}  // namespace zavora
