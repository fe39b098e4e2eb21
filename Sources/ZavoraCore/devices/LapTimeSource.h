// Companion of DashClient for links that can tell a session's lap times: for a listed session
// and, once it is downloaded, the path of its file, the duration of each timed lap in whole
// milliseconds (rounded to the nearest); no value when the client cannot tell.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "devices/DashSession.h"

namespace zavora {

class LapTimeSource {
public:
    virtual ~LapTimeSource() = default;
    virtual std::optional<QList<qint64>> lapTimesMs(const DashSession& session,
                                                    const std::optional<QString>& xrk) const = 0;
};

}  // namespace zavora
