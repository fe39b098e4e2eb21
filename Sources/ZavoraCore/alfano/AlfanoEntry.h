// One session's entry block in the Alfano logger's memory: where its data and its lap table
// start, its lap count and best lap, and the whole 128-byte block as read (kept so that the
// download container stores it unchanged). Decoded by the core (operation 84); an empty slot
// (start or lap-table address FFFFFF) or a block shorter than 128 bytes gives no entry.
//
// JSON: "index", "start", "lapTable", "laps" (numbers), "bestLapMs" (number, left out when absent
// and may be missing or null when read), "raw" (array of numbers 0-255). A missing required key or
// a value of the wrong type makes reading fail.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <optional>

namespace zavora {

struct AlfanoEntry {
    qint64 index = 0;     // block number the entry was read from; 0 when from a stored container
    qint64 start = 0;     // memory address of the session's data
    qint64 lapTable = 0;  // memory address of the session's lap table
    qint64 laps = 0;
    std::optional<qint64> bestLapMs;
    QByteArray raw;  // the block's first 128 bytes

    // The entry of a block payload read from block `index`, or none for an empty slot or a block
    // that is too short.
    static std::optional<AlfanoEntry> make(qint64 index, QByteArrayView bytes);

    QJsonObject toJson() const;
    static std::optional<AlfanoEntry> fromJson(const QJsonObject& object);

    bool operator==(const AlfanoEntry&) const = default;
};

}  // namespace zavora
