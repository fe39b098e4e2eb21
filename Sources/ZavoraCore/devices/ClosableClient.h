// Companion of DashClient for links that end at once: the store calls close() when it lets go of
// the device, instead of performing a goodbye exchange.
#pragma once

namespace zavora {

class ClosableClient {
public:
    virtual ~ClosableClient() = default;
    virtual void close() = 0;
};

}  // namespace zavora
