// The tag of a dash protocol frame: "STCP" for ordinary frames, "STNC" for the others. On the
// bridge the tag is one byte, 0 for STCP and 1 for STNC.
#pragma once

#include <QLatin1String>
#include <cstdint>

namespace zavora {

enum class STCPTag : std::uint8_t { stcp = 0, stnc = 1 };

inline QLatin1String tagText(STCPTag tag) {
    return tag == STCPTag::stnc ? QLatin1String("STNC") : QLatin1String("STCP");
}

}  // namespace zavora
