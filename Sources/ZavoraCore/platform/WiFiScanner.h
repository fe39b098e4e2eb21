// The computer's Wi-Fi as the downloads store and the automatic download see it: the network it
// is on, a scan of the networks in range, joining a network with an optional password and leaving
// again. The live form is NetworkManagerScanner (NetworkManager over the system D-Bus); tests,
// staged runs and demo mode use MockWiFiScanner.
//
// Operations are coroutines that fail by throwing: WiFiError for Wi-Fi failures (see its rules
// for wrong passwords). `disconnect` leaves only a network this program joined and lets the
// system go back to a network it knows by itself; it never fails.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "platform/WiFiNetwork.h"

namespace zavora {

class WiFiScanner {
public:
    WiFiScanner() = default;
    WiFiScanner(const WiFiScanner&) = delete;
    WiFiScanner& operator=(const WiFiScanner&) = delete;
    virtual ~WiFiScanner() = default;

    // The name of the network the computer is joined to; none without Wi-Fi or when not joined.
    virtual QCoro::Task<std::optional<QString>> currentSSID() = 0;
    // The networks in range, in no meaningful order (callers sort).
    virtual QCoro::Task<QList<WiFiNetwork>> scan() = 0;
    // Joins the network of that name, with the password when one is given; returns once joined.
    virtual QCoro::Task<> join(WiFiNetwork network, std::optional<QString> password) = 0;
    // Leaves the network this program joined; the system may then re-associate by itself.
    virtual QCoro::Task<> disconnect() = 0;
};

}  // namespace zavora
