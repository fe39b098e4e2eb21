// One record of an Alfano session's lap table: the lap and sector numbers, the memory address at
// which the logger marked the sector's end in the data, and the sector's time. The table is read
// by the core (operation 86) up to its first record that is not a sector; bytes too short for a
// record give nothing.
#pragma once

#include <QByteArrayView>
#include <vector>

namespace zavora {

struct AlfanoSector {
    qint64 lap = 0;
    qint64 sector = 0;
    qint64 address = 0;
    qint64 ms = 0;

    static std::vector<AlfanoSector> parse(QByteArrayView table);

    bool operator==(const AlfanoSector&) const = default;
};

}  // namespace zavora
