// JSON and wire forms of a math channel.
#include "math/MathChannel.h"

#include <QJsonValue>
#include <QtGlobal>
#include <limits>

namespace zavora {

// A NaN or infinite frequency does not survive the text form: Qt writes such a number as null, and
// `fromJson` then refuses the object.
QJsonObject MathChannel::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("formula"), formula);
    o.insert(QStringLiteral("unit"), unit);
    o.insert(QStringLiteral("frequency"), frequency);
    o.insert(QStringLiteral("group"), group);
    o.insert(QStringLiteral("comment"), comment);
    return o;
}

std::optional<MathChannel> MathChannel::fromJson(const QJsonObject& o) {
    const char* texts[] = {"name", "formula", "unit", "group", "comment"};
    for (const char* key : texts) {
        // A missing key reads as an undefined value, so this one test refuses both an absent key
        // and a wrong type, null included. An empty string passes.
        if (!o.value(QLatin1String(key)).isString()) return std::nullopt;
    }
    // Only the type is tested: 0 or a negative frequency is accepted and kept as it is.
    if (!o.value(QLatin1String("frequency")).isDouble()) return std::nullopt;
    return MathChannel(
        o.value(QLatin1String("name")).toString(), o.value(QLatin1String("formula")).toString(),
        o.value(QLatin1String("unit")).toString(), o.value(QLatin1String("frequency")).toDouble(),
        o.value(QLatin1String("group")).toString(), o.value(QLatin1String("comment")).toString());
}

void writeMaths(WireWriter& w, const QList<MathChannel>& maths) {
    // The check must come before the cast, which would wrap: 4,294,967,297 channels would announce
    // a count of 1 with all the records still following.
    if (static_cast<quint64>(maths.size()) > std::numeric_limits<std::uint32_t>::max())
        qFatal("WireWriter: lista de canais matemáticos longa demais");
    w.u32(static_cast<std::uint32_t>(maths.size()));
    for (const MathChannel& m : maths) {
        w.str(m.name);
        w.str(m.formula);
        w.str(m.unit);
        w.f64(m.frequency);
        w.str(m.group);
        w.str(m.comment);
    }
}

}  // namespace zavora
