// Whether this computer has a usable network path to the backend, for the sync driver's ring and
// the sign-in card's offline banner. The system's monitor (NetworkManager through Qt) judges the
// computer's connectivity as a whole: a laptop at a track whose only network is the team's own,
// with the backend on it and no way to the internet, is "disconnected" to it, although every
// request to the backend would be answered. So the monitor's word is only the first half:
// Local, Site and Online are usable; Disconnected is usable when the kernel still has a route to
// the backend's address; Unknown says nothing.
//
// The route is found without sending anything: a UDP socket connected to the address (connecting
// a datagram socket only picks the route). A backend named by an address, "localhost" or a name in
// /etc/hosts is looked up that way; any other name would need a DNS query, so for it a route
// exists when some interface other than loopback is up with an address.
#pragma once

#include <QNetworkInformation>
#include <QString>
#include <functional>
#include <optional>

namespace zavora::BackendRoute {

// The monitor's state and the route together: true usable, false not, none when nothing is known.
std::optional<bool> usable(QNetworkInformation::Reachability monitor,
                           const std::function<bool()>& routeToBackend);

// Whether the kernel has a route to `host` (see above). An empty host has none.
bool exists(const QString& host);

}  // namespace zavora::BackendRoute
