// The dash network-name rules the downloads store needs beyond `AiMSSID::serial` and
// `AiMSSID::passwordAccount`: whether a name is a dash network, the dash name it carries, its
// serial as a number, and whether a serial text (possibly only the last digits) belongs to a
// serial. Kept here, in the store's own words, until the Wi-Fi layer's AiMSSID offers all of
// them; the rules are the same ("^AiM-(MYC6|M6|MYC5|M5)-", pieces separated by "-").
#pragma once

#include <QString>
#include <optional>

namespace zavora::DashNames {

bool isDashNetwork(const QString& ssid);
// What follows the separator that ends the third non-empty piece of a dash network name.
std::optional<QString> dashName(const QString& ssid);
// The serial text of a dash network name as an unsigned 32-bit decimal.
std::optional<quint32> numericSerial(const QString& ssid);
// An optional "+" and decimal digits within 32 bits.
std::optional<quint32> readUInt32(const QString& text);
// The text (1 to 10 decimal digits) equals the serial's last n digits; never for serial 0.
bool serialMatches(const QString& text, quint32 serial);
// Only numeric characters (any Unicode numeric class), "." and ":", with at least one of the two.
bool isIPLike(const QString& text);

}  // namespace zavora::DashNames
