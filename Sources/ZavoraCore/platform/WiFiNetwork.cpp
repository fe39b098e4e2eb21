// Hashing of a scanned network: name, then signal, then the three-way security state.
#include "platform/WiFiNetwork.h"

namespace zavora {

size_t qHash(const WiFiNetwork& network, size_t seed) noexcept {
    const int security = !network.secured ? 0 : (*network.secured ? 2 : 1);
    QtPrivate::QHashCombine combine;
    seed = combine(seed, network.ssid);
    seed = combine(seed, network.rssi);
    return combine(seed, security);
}

}  // namespace zavora
