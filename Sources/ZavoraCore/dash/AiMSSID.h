// The rules for the names of dash access points ("AiM-MYC6-6013123", "AiM-MYC6-0023404-Pit"):
// whether a Wi-Fi name is a dash network, the serial text, serial number and dash name it carries,
// whether a serial text (possibly only the last digits, possibly zero-padded) belongs to a given
// serial, the dash networks of a scan in the order they are tried, whether an address lies on a
// dash's own network, and the keychain account under which a network's password is kept, so that
// a password follows the dash serial and survives a change of the model part of the name.
//
// A name reads as pieces separated by "-": "AiM", the model code (MYC6, M6, MYC5, M5), the serial
// text, and optionally the dash name (everything after the third separator, "-" included).
// Stateless; callable from any thread.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "platform/WiFiNetwork.h"

namespace zavora::AiMSSID {

// Anchored at the start, case-sensitive, the separator after the model code required.
inline constexpr const char* pattern = "^AiM-(MYC6|M6|MYC5|M5)-";

// The name is a dash network name.
bool matches(const QString& ssid);

// The third "-"-separated piece (empty pieces dropped) of a dash network name; otherwise none.
std::optional<QString> serial(const QString& ssid);

// The serial text as an unsigned 32-bit decimal (an optional leading "+", digits only).
std::optional<quint32> numericSerial(const QString& ssid);

// The dash name: what follows the separator that ends the third non-empty piece, when that is not
// empty and the name is a dash network name; otherwise none.
std::optional<QString> name(const QString& ssid);

// Whether a serial text taken from a name belongs to the dash with `serial`: the text (1 to 10
// characters, a decimal number) equals the serial's last n decimal digits, n being its length.
bool serialMatches(const QString& text, quint32 serial);

// The dash networks of a scan: strongest first (stable among equals), one per name.
QList<WiFiNetwork> dashNetworks(const QList<WiFiNetwork>& networks);

// The address lies on a dash's own network, where the dash is 10.0.0.1.
bool isAPHost(const QString& address);

// The serial as an unsigned 32-bit decimal (leading zeros dropped) when the name carries one,
// otherwise the name unchanged.
QString passwordAccount(const QString& ssid);

}  // namespace zavora::AiMSSID
