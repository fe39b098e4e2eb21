// Whether a firewall keeps this program from reaching dashes on the local network: a connect and
// close to one address (the live store uses 10.0.0.1, port 2000, 3 s). Only a refusal by policy
// (the connect's access error, see TcpByteStream) reports `denied`; an unreachable address, a
// refused connection or a deadline without a denial are `ok`, since the absence of a dash says
// nothing about the permission. Never fails.
#pragma once

#include <QCoroTask>
#include <QString>

#include "support/Clock.h"

namespace zavora {

// What the downloads store shows about local-network access; the probe gives ok or denied.
enum class LocalNetworkState { ok, checking, denied };

namespace LocalNetworkProbe {
QCoro::Task<LocalNetworkState> run(QString host, quint16 port, double timeout,
                                   Clock& clock = Clock::system());
}  // namespace LocalNetworkProbe

}  // namespace zavora
