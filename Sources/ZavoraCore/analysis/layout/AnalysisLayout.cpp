// The analysis layout store: views, persistence and the change path; the card operations are in
// AnalysisCards.cpp.
#include "analysis/layout/AnalysisLayout.h"

#include <QHash>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "analysis/layout/LayoutSaves.h"
#include "library/LibraryJson.h"
#include "support/OrderedJson.h"
#include "support/Settings.h"

namespace zavora {

// load() passes this as the fallback for the old channel list. It is one comma separated string
// because load() splits it in the same way as a stored list.
const QString AnalysisLayout::legacyDefault = QStringLiteral("gpsSpeed,brakeG,invRadius,delta");
const QString AnalysisLayout::standardName = QStringLiteral("Tempo-Distância");
const QStringList AnalysisLayout::newViewChannels = {QStringLiteral("gpsSpeed"),
                                                     QStringLiteral("delta")};

AnalysisLayout::AnalysisLayout(Settings& settings, Storage storage, QObject* parent)
    : QObject(parent), m_settings(&settings), m_storage(storage) {
    // Loading assigns the members directly, so creating a store emits no signal and writes
    // nothing. The settings are held through a QPointer, which turns null if they are destroyed
    // first; save() checks for that.
    load();
}

void AnalysisLayout::load() {
    const QVariant stored = m_settings->value(QString::fromLatin1(viewsKey));
    QByteArray bytes;
    // save() writes text, but a byte array is accepted as well. With a value of another type
    // `bytes` stays empty, decode() refuses it and the channel list below is used.
    if (stored.typeId() == QMetaType::QByteArray)
        bytes = stored.toByteArray();
    else if (stored.typeId() == QMetaType::QString)
        bytes = stored.toString().toUtf8();
    if (auto decoded = decode(bytes)) {
        m_views = std::move(decoded->first);
        m_current = std::min(static_cast<int>(m_views.size()) - 1, std::max(decoded->second, 0));
        return;
    }
    const QString legacy = m_settings->text(QString::fromLatin1(legacyChannelsKey), legacyDefault);
    QStringList channels;
    // Empty pieces are dropped, so "a,,b" gives two channels and an empty text gives a chart
    // without channels.
    for (const QString& piece : legacy.split(u',')) {
        if (!piece.isEmpty()) channels.append(piece);
    }
    m_views = {AnalysisViewLayout::standard(standardName, channels)};
    m_current = 0;
}

// Gives either the complete list or none: a view that throws ends the loop, so a shortened list is
// never returned.
std::optional<std::pair<AnalysisViews, int>> AnalysisLayout::decode(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    try {
        const QJsonObject o = doc.object();
        AnalysisViews views;
        for (const QJsonValue& v : libjson::array(o, "views"))
            views.append(AnalysisViewLayout::fromJson(libjson::toObject(v)));
        const qint64 current = libjson::integer(o, "current");
        // This must come before the clamp: with no views the upper bound would be -1, below the
        // lower bound 0, which std::clamp does not allow.
        if (views.isEmpty()) return std::nullopt;
        // The index is clamped while still 64 bits wide, so a huge stored number cannot wrap when
        // it is narrowed to int. With three views, 7 becomes 2 and -1 becomes 0.
        const int clamped =
            static_cast<int>(std::clamp<qint64>(current, 0, static_cast<qint64>(views.size()) - 1));
        return std::make_pair(std::move(views), clamped);
    } catch (const libjson::DecodeError&) {
        return std::nullopt;
    }
}

QByteArray AnalysisLayout::encoded() const {
    OrderedJson w;
    w.beginObject();
    w.key("views");
    w.beginArray();
    for (const AnalysisViewLayout& v : m_views) v.write(w);
    w.endArray();
    w.key("current");
    w.integer(m_current);
    w.endObject();
    // An empty result tells save() to write nothing, which leaves the previously stored value in
    // place.
    if (w.failed()) return {};
    return w.bytes();
}

namespace {

// The held stores: how many holds are on and whether a write was held back.
struct Hold {
    // Holds nest: after two holds and one release the count is 1 and writes are still held back.
    int count = 0;
    // Set by save() during a hold, so that the last release writes once, and only if a write was
    // due.
    bool unsaved = false;
};
// Keyed by the address of the store, which serves only as a key here. There is no lock, in keeping
// with the main thread rule of the store.
QHash<const AnalysisLayout*, Hold>& holds() {
    static QHash<const AnalysisLayout*, Hold> table;
    return table;
}

}  // namespace

void holdLayoutSaves(AnalysisLayout& layout) {
    if (!holds().contains(&layout)) {
        // Forget the hold if the store goes away while held.
        QObject::connect(&layout, &QObject::destroyed,
                         [key = &layout] { holds().remove(key); });
    }
    // The index operator creates the entry with a count of 0 on the first hold, so the count
    // becomes 1.
    ++holds()[&layout].count;
}

void releaseLayoutSaves(AnalysisLayout& layout) {
    auto it = holds().find(&layout);
    if (it == holds().end()) return;
    if (--it->count > 0) return;
    // The flag is copied out first because erasing destroys the entry. The entry must be gone
    // before setCurrent() runs, or save() would find it, set the flag again and write nothing.
    const bool unsaved = it->unsaved;
    holds().erase(it);
    // Writing the current index writes the whole state.
    if (unsaved) layout.setCurrent(layout.current());
}

// The hold is checked before the storage kind, so a memory store can be flagged as unsaved too;
// the write on release then stops at the storage check.
void AnalysisLayout::save() {
    if (auto it = holds().find(this); it != holds().end()) {
        it->unsaved = true;
        return;
    }
    if (m_storage != Storage::persistent || !m_settings) return;
    const QByteArray bytes = encoded();
    if (bytes.isEmpty()) return;
    m_settings->setValue(QString::fromLatin1(viewsKey), QString::fromUtf8(bytes));
}

void AnalysisLayout::setViews(const AnalysisViews& views) {
    if (views.isEmpty()) return;
    const bool changed = views != m_views;
    m_views = views;
    // With index 4 and two new views this gives 1. The index itself moves only after viewsChanged,
    // but view() clamps on its own, so a slot that calls it in between still gets an existing
    // view.
    const int clamped = std::min(m_current, static_cast<int>(m_views.size()) - 1);
    if (changed) emit viewsChanged();
    save();
    if (clamped != m_current) setCurrent(clamped);
}

// Saves even when the index stays the same; releaseLayoutSaves() relies on this to write the whole
// state without emitting currentChanged.
void AnalysisLayout::setCurrent(int current) {
    current = std::clamp(current, 0, static_cast<int>(m_views.size()) - 1);
    const bool changed = current != m_current;
    m_current = current;
    if (changed) emit currentChanged();
    save();
}

// The active chart is not part of encoded(), so changing it notifies but does not save. The same
// holds for the dragged card.
void AnalysisLayout::setActiveChart(const OptionalUuid& id) {
    if (id == m_activeChart) return;
    m_activeChart = id;
    emit activeChartChanged();
}

void AnalysisLayout::setDragging(const OptionalUuid& id) {
    if (id == m_dragging) return;
    m_dragging = id;
    emit draggingChanged();
}

int AnalysisLayout::viewIndex() const {
    return std::clamp(m_current, 0, static_cast<int>(m_views.size()) - 1);
}

const AnalysisViewLayout& AnalysisLayout::view() const { return m_views.at(viewIndex()); }

void AnalysisLayout::addView() {
    // Numbering starts at the new count and skips names in use: with three views, one of them
    // called "View 4", the new one becomes "View 5".
    qint64 n = m_views.size() + 1;
    const auto taken = [&](qint64 k) {
        const QString name = QStringLiteral("View ") + QString::number(k);
        return std::any_of(m_views.cbegin(), m_views.cend(),
                           [&](const AnalysisViewLayout& v) { return v.name == name; });
    };
    while (taken(n)) ++n;
    m_views.append(AnalysisViewLayout::standard(QStringLiteral("View ") + QString::number(n),
                                                newViewChannels));
    emit viewsChanged();
    save();
    // Selecting has to follow the append, since setCurrent() clamps to the views that exist. The
    // active chart is then cleared because it was chosen in the view shown before.
    setCurrent(static_cast<int>(m_views.size()) - 1);
    setActiveChart(std::nullopt);
}

void AnalysisLayout::select(int index) {
    if (index < 0 || index >= m_views.size()) return;
    setCurrent(index);
    setActiveChart(std::nullopt);
}

void AnalysisLayout::rename(int index, const QString& name) {
    // Blank means a tab or a Unicode space separator. Only the ends are trimmed, and a name made
    // up of blanks leaves the view as it was.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype from = 0;
    qsizetype to = name.size();
    while (from < to && blank(name.at(from))) ++from;
    while (to > from && blank(name.at(to - 1))) --to;
    const QString trimmed = name.mid(from, to - from);
    if (index < 0 || index >= m_views.size() || trimmed.isEmpty()) return;
    m_views[index].name = trimmed;
    emit viewsChanged();
    save();
}

void AnalysisLayout::removeView(int index) {
    // The last view cannot be removed, which keeps the list from becoming empty.
    if (m_views.size() < 2 || index < 0 || index >= m_views.size()) return;
    m_views.removeAt(index);
    emit viewsChanged();
    save();
    // Needed when the shown view was last in the list: index 2 of three views becomes 1.
    setCurrent(std::min(m_current, static_cast<int>(m_views.size()) - 1));
    setActiveChart(std::nullopt);
}

// Searches only the view on screen and returns a copy, so changing the result does not change the
// layout.
std::optional<AnalysisCard> AnalysisLayout::card(const QUuid& id) const {
    const auto& root = view().root;
    if (!root) return std::nullopt;
    for (const AnalysisCard& c : root->cards()) {
        if (c.id == id) return c;
    }
    return std::nullopt;
}

void AnalysisLayout::store(std::optional<LayoutNode> root) {
    m_views[viewIndex()].root = std::move(root);
    emit viewsChanged();
    save();
}

void AnalysisLayout::edit(const std::function<void(LayoutNode&)>& change) {
    const auto& root = view().root;
    if (!root) return;
    // The change works on a copy, so the view keeps its old tree until store() replaces it whole.
    // If no card remains, normalized() gives none and the view is left without a tree; later edits
    // then return early.
    LayoutNode copy = *root;
    change(copy);
    store(copy.normalized());
}

// An id that matches no card still goes through store(), so viewsChanged is emitted and the state
// is saved.
void AnalysisLayout::update(const QUuid& id, const std::function<void(AnalysisCard&)>& change) {
    edit([&](LayoutNode& n) { n.update(id, change); });
}

}  // namespace zavora
