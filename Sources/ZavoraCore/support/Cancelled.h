// The failure of an operation whose caller asked it to stop (its std::stop_token). Links and
// waits throw it so that a cancelled task unwinds like any failed one; callers that asked for the
// stop usually ignore it. Its text is only for logs.
#pragma once

#include <exception>

namespace zavora {

struct Cancelled : std::exception {
    const char* what() const noexcept override { return "operação cancelada"; }
};

}  // namespace zavora
