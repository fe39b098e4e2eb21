// A signal, without details, that the computer's network path changed: the downloads store
// rediscovers its loggers on every change, and the sync driver and the offline banner react to the
// network coming back. The live form is NetworkManagerPathMonitor; demo and staged runs have none.
//
// `start` reports every change after the state found at start (that first state is not a change),
// each change once; `onChange` may be called from any thread, so callers that touch main-thread
// state hop there themselves. `stop` ends the watch; the owner calls it before letting go.
#pragma once

#include <functional>

namespace zavora {

class NetworkPathMonitoring {
public:
    NetworkPathMonitoring() = default;
    NetworkPathMonitoring(const NetworkPathMonitoring&) = delete;
    NetworkPathMonitoring& operator=(const NetworkPathMonitoring&) = delete;
    virtual ~NetworkPathMonitoring() = default;

    virtual void start(std::function<void()> onChange) = 0;
    virtual void stop() = 0;
};

}  // namespace zavora
