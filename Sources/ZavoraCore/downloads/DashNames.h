// Two small reading rules of the downloads store: a serial text as an unsigned 32-bit decimal,
// and whether a logger's name looks like a network address (such a name is no identity). The
// rules for dash network names themselves are AiMSSID's.
#pragma once

#include <QString>
#include <optional>

namespace zavora::DashNames {

// An optional "+" and decimal digits within 32 bits.
std::optional<quint32> readUInt32(const QString& text);
// Only numeric characters (any Unicode numeric class), "." and ":", with at least one of the two.
bool isIPLike(const QString& text);

}  // namespace zavora::DashNames
