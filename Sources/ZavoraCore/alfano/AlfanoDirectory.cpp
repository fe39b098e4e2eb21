// The directory block decoded by the core, and the entry block numbers it points at.
#include "alfano/AlfanoDirectory.h"

#include "bridge/Nucleo.h"

namespace zavora {

namespace {
constexpr qint64 kBlockLimit = 256;
}

std::optional<AlfanoDirectory> AlfanoDirectory::make(QByteArrayView bytes) {
    try {
        return Nucleo::call(
            Nucleo::Op::alfanoDirectory, [&](WireWriter& w) { w.data(bytes); },
            [](WireReader& r) -> std::optional<AlfanoDirectory> {
                if (r.u8() == 0) return std::nullopt;
                AlfanoDirectory d;
                d.count = r.i64();
                d.first = r.i64();
                d.writePointer = r.i64();
                return d;
            });
    } catch (const Nucleo::Failure&) {
        return std::nullopt;  // bytes the core cannot take give no directory
    }
}

std::vector<qint64> AlfanoDirectory::entries() const {
    std::vector<qint64> out;
    // A decoded directory has count ≤ 255 and first ≥ 18; a record built by hand with other
    // values still stops at the last one-byte block number.
    for (qint64 i = 0; i < count && first < kBlockLimit - i; ++i) out.push_back(first + i);
    return out;
}

}  // namespace zavora
