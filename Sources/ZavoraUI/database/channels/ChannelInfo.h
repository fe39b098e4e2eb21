// What the math-channel page knows about one channel: its id, name and unit, the user's stored
// math definition for that id, the catalog entry behind it, whether it is derived, and its
// one-line description (`text`: the formula, the catalog's note for a channel it cannot compute
// yet, or where the values come from). By what it holds a channel is a user channel (math, no
// catalog entry), an overridden catalog channel (both), a factory channel (a catalog entry with a
// formula, no math), or a fixed channel (no math; no catalog entry or one without formula); the
// editor adds the new channel, which has no descriptor. Pure values, built once per data change.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "analysis/model/AnalysisRecords.h"
#include "math/ChannelCatalog.h"
#include "math/MathChannel.h"

namespace zavora {

enum class ChannelKind { newChannel, user, overridden, factory, fixed };

struct ChannelInfo {
    QString id;
    QString name;
    QString unit;
    std::optional<MathChannel> math;
    std::optional<CatalogChannel> factory;
    bool computed = false;

    // From a listed channel and the library's math channels (the first whose id matches wins).
    static ChannelInfo make(const AnalysisChannel& channel, const QList<MathChannel>& maths);

    QString text() const;
    // Whether `text` is a formula (drawn in the monospaced face).
    bool textIsFormula() const;
    // The formula the row checks: the user's, else the factory one.
    std::optional<QString> formula() const;
    // Created by the user: a math definition and no catalog entry (deleted for good on removal).
    bool userMade() const { return math.has_value() && !factory.has_value(); }
};

ChannelKind kindOf(const std::optional<ChannelInfo>& info);

}  // namespace zavora
