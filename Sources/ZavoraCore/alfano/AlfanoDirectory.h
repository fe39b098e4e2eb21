// The Alfano logger's directory block (block 15): how many sessions it holds, the block number of
// the first entry block, and the next free memory address. Decoded by the core (operation 83); a
// block that is too short or holds an impossible count or first block gives no directory.
#pragma once

#include <QByteArrayView>
#include <optional>
#include <vector>

namespace zavora {

struct AlfanoDirectory {
    // The block number the directory is read from.
    static constexpr qint64 block = 15;

    qint64 count = 0;         // recorded sessions, 1-255
    qint64 first = 0;         // block number of the first entry block, from 18
    qint64 writePointer = 0;  // next free memory address

    // The directory of a block payload, or none when the block is not a valid directory.
    static std::optional<AlfanoDirectory> make(QByteArrayView bytes);

    // The entry block numbers first … first + count − 1, ascending; block numbers are one byte,
    // so those from 256 on are left out.
    std::vector<qint64> entries() const;

    bool operator==(const AlfanoDirectory&) const = default;
};

}  // namespace zavora
