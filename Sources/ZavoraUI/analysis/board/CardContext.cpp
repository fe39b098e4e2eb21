// The axis setting every card reads (see CardContext.h).
#include "ZavoraUI/analysis/board/CardContext.h"

#include "support/Settings.h"

namespace zavora {

bool axisByTime(const Settings& settings) {
    return settings.text(QString::fromLatin1(axisKey)) == QStringLiteral("tempo");
}

}  // namespace zavora
