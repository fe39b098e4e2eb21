// The entry block decoded by the core, and its JSON form.
#include "alfano/AlfanoEntry.h"

#include <QJsonArray>
#include <QJsonValue>

#include "bridge/Nucleo.h"
#include "devices/DeviceInfo.h"

namespace zavora {

namespace {
// Upper limit on what `raw` keeps of the input; a longer block is cut to this size, a shorter one
// is not padded.
constexpr qsizetype kBlockSize = 128;
}

// Decoding happens in two stages: the core reads the numeric fields, then this method adds what
// the reply does not carry, the index and the raw bytes. A core failure and an undecodable block
// look the same to the caller, since both give no entry.
std::optional<AlfanoEntry> AlfanoEntry::make(qint64 index, QByteArrayView bytes) {
    std::optional<AlfanoEntry> e;
    try {
        e = Nucleo::call(
            Nucleo::Op::alfanoEntry, [&](WireWriter& w) { w.data(bytes); },
            [](WireReader& r) -> std::optional<AlfanoEntry> {
                // The reply opens with a presence byte; after a 0 no field is read. The reads
                // below must keep the order in which the reply holds the fields.
                if (r.u8() == 0) return std::nullopt;
                AlfanoEntry out;
                out.start = r.i64();
                out.lapTable = r.i64();
                out.laps = r.i64();
                out.bestLapMs = r.optI64();
                return out;
            });
    } catch (const Nucleo::Failure&) {
        return std::nullopt;  // bytes the core cannot take (a container's entry part of any
                              // length) give no entry
    }
    if (!e) return std::nullopt;
    e->index = index;
    // `qMin` keeps `first` within the view: 200 bytes are cut to 128, while 100 would stay 100.
    // `toByteArray` makes a copy, so the entry does not depend on the caller's buffer.
    e->raw = bytes.first(qMin(bytes.size(), kBlockSize)).toByteArray();
    return e;
}

QJsonObject AlfanoEntry::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("index"), index);
    o.insert(QStringLiteral("start"), start);
    o.insert(QStringLiteral("lapTable"), lapTable);
    o.insert(QStringLiteral("laps"), laps);
    if (bestLapMs) o.insert(QStringLiteral("bestLapMs"), *bestLapMs);
    QJsonArray bytes;
    // Where `char` is signed, byte 0xFF would become -1 without the unsigned step, and `fromJson`
    // refuses negative numbers.
    for (char c : raw) bytes.append(static_cast<int>(static_cast<unsigned char>(c)));
    o.insert(QStringLiteral("raw"), bytes);
    return o;
}

std::optional<AlfanoEntry> AlfanoEntry::fromJson(const QJsonObject& o) {
    const auto index = jsonInt64(o.value(QStringLiteral("index")));
    const auto start = jsonInt64(o.value(QStringLiteral("start")));
    const auto lapTable = jsonInt64(o.value(QStringLiteral("lapTable")));
    const auto laps = jsonInt64(o.value(QStringLiteral("laps")));
    const QJsonValue raw = o.value(QStringLiteral("raw"));
    // The array check is needed here because `toArray` turns a value of another type into an empty
    // array, which would pass as an empty block.
    if (!index || !start || !lapTable || !laps || !raw.isArray()) return std::nullopt;

    AlfanoEntry e;
    e.index = *index;
    e.start = *start;
    e.lapTable = *lapTable;
    e.laps = *laps;
    // Missing and null both read as absent; any other value must be an integer.
    const QJsonValue best = o.value(QStringLiteral("bestLapMs"));
    if (!best.isUndefined() && !best.isNull()) {
        e.bestLapMs = jsonInt64(best);
        if (!e.bestLapMs) return std::nullopt;
    }
    const QJsonArray bytes = raw.toArray();
    e.raw.reserve(bytes.size());
    for (const QJsonValue& v : bytes) {
        const auto b = jsonInt64(v);
        // The range is checked before the cast, which would otherwise narrow 256 to 0 unnoticed.
        if (!b || *b < 0 || *b > 255) return std::nullopt;
        e.raw.append(static_cast<char>(*b));
    }
    return e;
}

}  // namespace zavora
