// Reading a dash's Wi-Fi network name ("AiM-MYC6-12345-…"): the serial it carries, and the
// account key under which that network's password is kept, so that a password follows the dash
// serial and survives a change of the model part of the name.
#pragma once

#include <QString>
#include <optional>

namespace zavora::AiMSSID {

// The third "-"-separated piece (empty pieces dropped) of a name that begins
// "AiM-MYC6-", "AiM-M6-", "AiM-MYC5-" or "AiM-M5-" (letter case significant); otherwise none.
std::optional<QString> serial(const QString& ssid);

// The serial as an unsigned 32-bit decimal (leading zeros dropped) when the name carries one,
// otherwise the name unchanged.
QString passwordAccount(const QString& ssid);

}  // namespace zavora::AiMSSID
