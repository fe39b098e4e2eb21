// Companion of DashClient for links slower than a dash over Wi-Fi: the download run allows one
// session at least its size divided by this speed plus its fixed extra time.
#pragma once

namespace zavora {

class SlowTransfer {
public:
    virtual ~SlowTransfer() = default;
    // The speed the link is expected to reach, in bytes per second.
    virtual double bytesPerSecond() const = 0;
};

}  // namespace zavora
