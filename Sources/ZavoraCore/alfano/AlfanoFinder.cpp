// The scan and the client cache.
#include "alfano/AlfanoFinder.h"

#include "support/KeychainPasswordStore.h"
#include "support/ZVLogger.h"

namespace zavora {

std::shared_ptr<WiFiPasswordStore> AlfanoFinder::keyringPins() {
    return std::make_shared<KeychainPasswordStore>(pinService);
}

// The Bluetooth central is held by reference and passed on to each new client, so it must outlive
// the finder.
AlfanoFinder::AlfanoFinder(std::shared_ptr<WiFiPasswordStore> pins, AlfanoClient::AskPin askPin,
                           AlfanoBluetooth& ble)
    : m_pins(std::move(pins)), m_askPin(std::move(askPin)), m_ble(ble) {}

QCoro::Task<QList<std::shared_ptr<DashClient>>> AlfanoFinder::clients(double scanSeconds,
                                                                      std::stop_token stop) {
    QList<AlfanoBluetooth::Found> found;
    try {
        QList<AlfanoBluetooth::Found> got = co_await m_ble.scan(scanSeconds, stop);
        found = std::move(got);
    } catch (const std::exception& e) {
        Log::download().info(QStringLiteral("alfano: busca sem resultado: ") +
                             QString::fromUtf8(e.what()));
        // The log line is the only trace of the failure; a caller cannot tell it from a scan that
        // found no logger.
        co_return QList<std::shared_ptr<DashClient>>();
    }
    QList<std::shared_ptr<DashClient>> out;
    out.reserve(found.size());
    for (const AlfanoBluetooth::Found& f : found) {
        // For an unseen id, `operator[]` inserts a null pointer, and the reference lets the next
        // line fill that cache slot directly. For a known id the existing client is reused, and
        // `f.name` is ignored.
        std::shared_ptr<AlfanoClient>& client = m_cache[f.id];
        if (!client) client = std::make_shared<AlfanoClient>(f.id, f.name, m_pins, m_askPin, m_ble);
        out.append(client);
    }
    co_return out;
}

}  // namespace zavora
