// The channel descriptor of the math-channel page (see ChannelInfo.h).
#include "ZavoraUI/database/channels/ChannelInfo.h"

#include "ZavoraUI/channelgroups/ShownChannels.h"

namespace zavora {

// Describes one channel by joining the listed channel, the user's math definitions and the
// catalog. `make` looks up both by the channel's id, and the other functions only read what it
// found. In all of them the user's definition goes before the factory one.
ChannelInfo ChannelInfo::make(const AnalysisChannel& channel, const QList<MathChannel>& maths) {
    ChannelInfo info;
    info.id = channel.id;
    info.name = channel.name;
    for (const MathChannel& m : maths) {
        if (ChannelCatalog::id(m) == channel.id) {
            info.math = m;
            break;
        }
    }
    info.factory = ChannelCatalog::channel(channel.id);
    info.unit = info.math ? info.math->unit : channel.unit;
    // A catalog entry with an `unavailable` note counts as computed even when `isComputed` says
    // no.
    info.computed = (info.factory && info.factory->unavailable) || isComputed(channel);
    return info;
}

// The first case that applies wins, so the order matters: a catalog entry gets the GPS text only
// after the formula, the note, the lap comparison and `computed` have been ruled out.
QString ChannelInfo::text() const {
    if (math) return math->formula;
    if (factory && factory->formula) return *factory->formula;
    if (factory && factory->unavailable) return *factory->unavailable;
    if (factory && factory->comparesLaps) return QStringLiteral("Compara a volta com a de referência");
    if (computed) return QStringLiteral("Calculado a partir do GPS");
    if (factory || id.startsWith(QLatin1String("gps"))) return QStringLiteral("Vem do GPS do dispositivo");
    return QStringLiteral("Gravado pelo dispositivo");
}

bool ChannelInfo::textIsFormula() const {
    return math.has_value() || (factory && factory->formula);
}

std::optional<QString> ChannelInfo::formula() const {
    if (math) return math->formula;
    if (factory && factory->formula) return factory->formula;
    return std::nullopt;
}

ChannelKind kindOf(const std::optional<ChannelInfo>& info) {
    if (!info) return ChannelKind::newChannel;
    if (info->math && !info->factory) return ChannelKind::user;
    if (info->math && info->factory) return ChannelKind::overridden;
    // No user definition is left at this point; a catalog entry without a formula falls through to
    // fixed.
    if (info->factory && info->factory->formula) return ChannelKind::factory;
    return ChannelKind::fixed;
}

}  // namespace zavora
