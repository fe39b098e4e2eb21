// Delta check records; see DeltaCheck.h.
#include "analysis/DeltaCheck.h"

#include <QStringList>

namespace zavora {

// Turns the core's reply into a list of issues in reply order and reduces that list to one level
// and one text; with no issues the level is ok and the summary is empty.
DeltaCheck::Level DeltaCheck::level() const {
    Level out = Level::ok;
    for (const Issue& i : issues) {
        if (static_cast<std::uint8_t>(i.level) > static_cast<std::uint8_t>(out)) out = i.level;
    }
    return out;
}

QString DeltaCheck::summary() const {
    QStringList lines;
    for (const Issue& i : issues) {
        QString t = i.text;
        if (!t.isEmpty()) t[0] = t[0].toUpper();
        lines << t + QLatin1Char('.');
    }
    return lines.join(QLatin1Char('\n'));
}

DeltaCheck DeltaCheck::read(WireReader& r) {
    DeltaCheck c;
    c.issues = r.list([](WireReader& in) {
        Issue i;
        // Bytes 0, 1 and 3 would all become caution, so an issue read here is never ok and a
        // single one lifts the overall level above ok.
        i.level = in.u8() == 2 ? Level::bad : Level::caution;
        i.text = in.str();
        return i;
    });
    return c;
}

}  // namespace zavora
