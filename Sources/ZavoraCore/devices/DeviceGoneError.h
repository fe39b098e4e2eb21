// Companion for failures: a link's error type implements it to say that its logger has left.
// When a download fails with such an error and deviceIsGone() is true, the run gives up the
// remaining downloads of that device.
#pragma once

namespace zavora {

class DeviceGoneError {
public:
    virtual ~DeviceGoneError() = default;
    virtual bool deviceIsGone() const = 0;
};

}  // namespace zavora
