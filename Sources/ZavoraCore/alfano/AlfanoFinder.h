// Finds Alfano loggers and hands out one client per logger: a scan of a few seconds, then the
// cached client of each logger found, or a new one for a logger seen for the first time. A
// logger keeps its client (PIN state, last listing, idle timer) for the life of the finder; a
// cached client keeps the name it was created with. A failed or cancelled scan gives no clients.
// GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <stop_token>

#include "alfano/AlfanoClient.h"

namespace zavora {

class AlfanoFinder {
public:
    // The keyring service of the loggers' PINs (account: the logger's name).
    static inline const QString pinService = QStringLiteral("com.zavora.alfano");
    // The program's PIN store: the desktop keyring under `pinService`.
    static std::shared_ptr<WiFiPasswordStore> keyringPins();

    AlfanoFinder(std::shared_ptr<WiFiPasswordStore> pins, AlfanoClient::AskPin askPin,
                 AlfanoBluetooth& ble = AlfanoBluetooth::shared());

    // The loggers found by a scan of `scanSeconds`, in scan order (by name). Never throws.
    QCoro::Task<QList<std::shared_ptr<DashClient>>> clients(double scanSeconds,
                                                            std::stop_token stop = {});

private:
    std::shared_ptr<WiFiPasswordStore> m_pins;
    AlfanoClient::AskPin m_askPin;
    AlfanoBluetooth& m_ble;
    QHash<QString, std::shared_ptr<AlfanoClient>> m_cache;
};

}  // namespace zavora
