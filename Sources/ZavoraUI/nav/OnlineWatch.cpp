// The live watch over QNetworkInformation's reachability and the route to the backend.
#include "ZavoraUI/nav/OnlineWatch.h"

#include <QNetworkInformation>

#include "platform/BackendRoute.h"

namespace zavora {

// Keeps the online flag in step with the system: one reading at construction, then one per
// reachability change. Without a network information backend, or with the manual source, nothing
// is connected and the flag moves only through `setOnline`.
OnlineWatch::OnlineWatch(Source source, QString backendHost, QObject* parent) : QObject(parent) {
    if (source != Source::live) return;
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return;
    const auto follow = [this, backendHost](QNetworkInformation::Reachability r) {
        const auto usable =
            BackendRoute::usable(r, [backendHost] { return BackendRoute::exists(backendHost); });
        // An empty result gives no verdict, so the last known state stands.
        if (usable) setOnline(*usable);
    };
    // The signal reports later changes only, so the present state is read here.
    follow(info->reachability());
    connect(info, &QNetworkInformation::reachabilityChanged, this, follow);
}

void OnlineWatch::setOnline(bool online) {
    if (online == m_online) return;
    m_online = online;
    emit onlineChanged();
}

}  // namespace zavora
