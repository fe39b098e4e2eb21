// What NetworkManager's answers mean to the rest of the program, as pure functions: an access
// point's properties as a scanned network, a failed activation's reason as a WiFiError with the
// wrong-password rules, a D-Bus refusal as a WiFiError, and the scrubbing of a password out of any
// text that may be logged or shown.
//
// The failure mapping (the rules themselves live in WiFiError):
//
//   wrong password (-3925):     device reason 7, no secrets (or active-connection reason 9)
//   may be a wrong password:    reasons 8 to 11, the supplicant disconnected, failed or timed out
//                               (code = the reason; active reason 6 counts as 11); our own join
//                               deadline (-3905); any other device reason (code = the reason)
//   not a password problem:     reason 53, SSID not found, and no such network (networkNotFound);
//                               PermissionDenied, AccessDenied, interactive authorisation needed
//                               (-3930); no Wi-Fi device, no NetworkManager, no system bus
//                               (noInterface); AddAndActivateConnection2 unknown, a NetworkManager
//                               older than 1.16 that cannot keep a connection off the disk (-3903);
//                               any other D-Bus error or no reply (-3929)
//
// Every `associationFailed` text reads "NetworkManager/" + code + " " + a Portuguese description
// (plus NetworkManager's own message for D-Bus errors, scrubbed of the password and cut short).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/WiFiError.h"
#include "platform/WiFiNetwork.h"

namespace zavora::NetworkManagerMapping {

// NMDeviceStateReason values the mapping names.
inline constexpr quint32 reasonUnknown = 1;
inline constexpr quint32 reasonNoSecrets = 7;
inline constexpr quint32 reasonSupplicantDisconnect = 8;
inline constexpr quint32 reasonSupplicantConfigFailed = 9;
inline constexpr quint32 reasonSupplicantFailed = 10;
inline constexpr quint32 reasonSupplicantTimeout = 11;
inline constexpr quint32 reasonSsidNotFound = 53;

// NMActiveConnectionStateReason values seen when no device reason arrived.
inline constexpr quint32 activeReasonConnectTimeout = 6;
inline constexpr quint32 activeReasonNoSecrets = 9;

// NMDeviceState and NMActiveConnectionState values the scanner watches.
inline constexpr quint32 deviceStateFailed = 120;
inline constexpr quint32 activeStateActivated = 2;
inline constexpr quint32 activeStateDeactivated = 4;

// Access point flags.
inline constexpr quint32 apFlagPrivacy = 0x1;
inline constexpr quint32 apSecKeyMgmtPsk = 0x100;
inline constexpr quint32 apSecKeyMgmtSae = 0x400;

// NetworkManager's signal strength in per cent back to dBm. NetworkManager computes the per cent
// linearly from -100 dBm (0 %) to -40 dBm (100 %), so 75 % is -55 dBm and 50 % is -70 dBm.
qint64 dbmFromPercent(int percent);

// A scanned network from an access point's properties; none for a hidden one (empty name).
std::optional<WiFiNetwork> networkFromAccessPoint(const QByteArray& ssid, int strengthPercent,
                                                  quint32 flags, quint32 wpaFlags,
                                                  quint32 rsnFlags);

// The SSID's bytes as text: UTF-8 with invalid sequences replaced.
QString decodeSsid(const QByteArray& ssid);

// "sae" for a WPA3-only network, "wpa-psk" otherwise.
QString keyManagement(quint32 wpaFlags, quint32 rsnFlags);

// A failed activation on the device.
WiFiError fromDeviceReason(quint32 reason, const QString& ssid);
// A failed activation for which only the active connection's reason is known.
WiFiError fromActiveReason(quint32 reason, const QString& ssid);
// A D-Bus error answering one of our calls; `password` is scrubbed from the message.
WiFiError fromDBusError(const QString& name, const QString& message, const QString& ssid,
                        const QString& password);
// The join did not finish within `seconds`.
WiFiError timedOut(const QString& ssid, qint64 seconds);

// True when the D-Bus error means that NetworkManager (or the bus) is not there at all.
bool meansAbsent(const QString& name);

// `text` with every occurrence of `secret` replaced, on one line, at most 200 characters.
QString scrub(QString text, const QString& secret);

}  // namespace zavora::NetworkManagerMapping
