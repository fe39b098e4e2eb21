// The live watch over QNetworkInformation's reachability.
#include "ZavoraUI/shell/OnlineWatch.h"

#include <QNetworkInformation>

namespace zavora {

// Loads a reachability backend only when the process has none yet. Both early returns leave the
// member at its initial true.
OnlineWatch::OnlineWatch(Source source, QObject* parent) : QObject(parent) {
    if (source != Source::live) return;
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return;
    // Unknown, Local and Site reachability count as online too.
    const auto follow = [this](QNetworkInformation::Reachability r) {
        setOnline(r != QNetworkInformation::Reachability::Disconnected);
    };
    // The signal reports later changes only, so the current state is read once here. Starting out
    // disconnected therefore emits onlineChanged from inside the constructor.
    follow(info->reachability());
    connect(info, &QNetworkInformation::reachabilityChanged, this, follow);
}

void OnlineWatch::setOnline(bool online) {
    if (online == m_online) return;
    m_online = online;
    emit onlineChanged();
}

}  // namespace zavora
