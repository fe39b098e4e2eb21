// The 23 named states of the downloads screen that `DownloadsStore::scenario` stages over a
// simulated dash, for screenshots, reviews and tests. The raw value is the name a host passes
// ("r6-open"); an unknown text names no scenario.
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace zavora {

enum class DownloadsScenario {
    idle,
    progress,
    done,
    error,
    scanning,
    permission,
    localnetwork,
    cancelled,
    r6open,
    r6searching,
    r6connected,
    r6offline,
    r6header,
    r6bIcons,
    r6bConfig,
    r6bConnect,
    r6bValidlaps,
    r6bOfflinePersisted,
    r6cConnecting,
    r6cPassword,
    r6cConnected,
    r6cDivider,
    r6dPasswordWrong,
};

namespace DownloadsScenarios {
QString rawValue(DownloadsScenario scenario);
// The case whose raw value is exactly `raw`.
std::optional<DownloadsScenario> fromRaw(const QString& raw);
// Every case in declaration order.
const std::array<DownloadsScenario, 23>& allCases();
}  // namespace DownloadsScenarios

}  // namespace zavora
