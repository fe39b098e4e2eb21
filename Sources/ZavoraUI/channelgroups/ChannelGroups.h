// The user's channel categories: named, ordered groups of channel ids kept in one setting,
// "analiseCategorias", as compact JSON ([{"id","name","channels"}…], members in that order, a
// solidus written "\/"). Nothing is cached between screens: a reader builds a `ChannelGroups`
// from the setting's text, a writer builds one, applies one operation and stores `raw()` back
// (`ChannelGroups::edit` does the three steps). A text that does not decode reads as the seven
// default categories; the catch-all "none" ("Sem categoria") is always there after reading.
//
// A channel no category lists is shown in its home category: the catalog's category for its id,
// name and unit (a math channel the catalog does not know goes to "none"), or "none" when the
// user deleted that category. `arrange` places every channel in one pass; the operations that
// rearrange or delete first `freeze` what the home rule placed, so channels stay where the user
// saw them. Every operation acts on the first category with a matching id; ids are not checked
// for uniqueness. GUI thread only (the home rule asks the core and remembers its answers).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "analysis/model/AnalysisRecords.h"

namespace zavora {

class AnalysisState;
class Settings;

struct ChannelGroup {
    QString id;
    QString name;
    QStringList channels;

    // The question under an untouched default category (id and name of one catalog category).
    std::optional<QString> question() const;
    bool operator==(const ChannelGroup&) const = default;
};

class ChannelGroups {
public:
    static constexpr const char* key = "analiseCategorias";
    static constexpr const char* catchAll = "none";

    // Reads the setting's text; never fails.
    explicit ChannelGroups(const QString& raw = {});
    static ChannelGroups read(const Settings& settings);
    // Read, change, write: the setting is written only when its text changes.
    static void edit(Settings& settings, const std::function<void(ChannelGroups&)>& change);

    // The seven defaults followed by "Sem categoria", all empty.
    static QList<ChannelGroup> defaults();

    // The stored form; empty when it cannot be written.
    QString raw() const;

    // The channels the category shows among `all`, in display order.
    QList<AnalysisChannel> channels(const QString& group, const QList<AnalysisChannel>& all) const;
    // What every category shows, in list order (one pass over `all`).
    QList<QList<AnalysisChannel>> arrange(const QList<AnalysisChannel>& all) const;
    // The category a channel that no category lists is shown in.
    QString home(const AnalysisChannel& channel) const;

    void replace(const QString& from, const QString& to);
    // Moves channel `channel` into `group`, in the place of `anchor` when given.
    void move(const QString& channel, const QString& group, const std::optional<QString>& anchor,
              const QList<AnalysisChannel>& all);
    // Moves category `from` to the place of category `to`.
    void moveGroup(const QString& from, const QString& to);
    void rename(const QString& group, const QString& name);
    void remove(const QString& group, const QList<AnalysisChannel>& all);
    void freeze(const QList<AnalysisChannel>& all);
    // Puts a new "Nova categoria" first and returns its id.
    QString insertNew();

    int indexOf(const QString& group) const;

    QList<ChannelGroup> list;
};

// Every channel of the open sessions, derived and catalog channels included, minus the hidden.
QList<AnalysisChannel> everyChannel(const AnalysisState& state);

}  // namespace zavora
