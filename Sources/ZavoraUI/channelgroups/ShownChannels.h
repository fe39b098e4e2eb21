// Which channels the analysis sidebar lists: the setting "analiseCanaisMudados" holds the ids
// whose shown state is the opposite of their default (line-feed separated, sorted by code point,
// no duplicates, no trailing line feed; "" means every channel has its default). A channel is
// shown by default when it is one of the catalog's default channels, a math channel, or a basic
// recorded channel (RPM, GPS speed, temperatures). Ids of channels no open session has stay in
// the setting untouched.
//
// Also here: whether a channel is derived rather than recorded (`isComputed`), which the picker's
// "calculado" badge and the math-channel page use, and the accent- and case-blind name match of
// the picker's search. Pure functions; the catalog's answers about basic channels are remembered,
// so they are cheap on every render (GUI thread only).
#pragma once

#include <QSet>
#include <QString>

#include <optional>

#include "analysis/model/AnalysisRecords.h"
#include "math/ChannelCatalog.h"

namespace zavora::ShownChannels {

inline constexpr const char* key = "analiseCanaisMudados";

// The ids in the setting (blank lines and repeats are harmless).
QSet<QString> changed(const QString& raw);
bool byDefault(const AnalysisChannel& channel);
bool isOn(const AnalysisChannel& channel, const QString& raw);
// The setting with the channel's state flipped; the caller stores it.
QString toggle(const QString& id, const QString& raw);

}  // namespace zavora::ShownChannels

namespace zavora {

// The catalog entry of a channel: by id, or else by name.
std::optional<CatalogChannel> catalogEntry(const AnalysisChannel& channel);
// Derived from other data rather than recorded by the logger.
bool isComputed(const AnalysisChannel& channel);
// Whether `name` contains `search` ignoring case and accents (the search used as typed).
bool nameMatches(const QString& name, const QString& search);

}  // namespace zavora
