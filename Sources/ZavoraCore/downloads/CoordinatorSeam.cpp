// The store's half of the automatic-download seam: the mode's names (see
// AutoDownloadCoordinator.h; the coordinator itself lives in its own files).
#include "downloads/AutoDownloadCoordinator.h"

namespace zavora {

QString caseName(AutoDownloadMode mode) {
    return mode == AutoDownloadMode::sameNetwork ? QStringLiteral("sameNetwork")
                                                 : QStringLiteral("accessPointHopping");
}

std::optional<AutoDownloadMode> autoDownloadModeFromRaw(const QString& raw) {
    if (raw == QLatin1String("sameNetwork")) return AutoDownloadMode::sameNetwork;
    if (raw == QLatin1String("accessPointHopping")) return AutoDownloadMode::accessPointHopping;
    return std::nullopt;
}

}  // namespace zavora
