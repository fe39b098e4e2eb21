// The failure of an operation whose caller asked it to stop (through its std::stop_token): the
// operation ends at its next check, leaves nothing half written, and throws this. Callers that
// cancelled expect it and show nothing; it is never a fault of the device.
#pragma once

#include <exception>

namespace zavora {

class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Operação cancelada."; }
};

}  // namespace zavora
