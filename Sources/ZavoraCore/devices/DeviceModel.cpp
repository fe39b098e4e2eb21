// Model names and brands, and the recognition of a model from a name by the core (operation
// deviceModel: one text in, one byte out, 6 or 5 for the MyChron generations, 0 otherwise).
#include "devices/DeviceModel.h"

#include "bridge/Nucleo.h"

namespace zavora {

QString DeviceModel::rawValue() const {
    switch (m_case) {
        case myChron6:
            return QStringLiteral("MyChron 6");
        case myChron5:
            return QStringLiteral("MyChron 5");
        case unknown:
            return QStringLiteral("MyChron");
        case alfano6:
            return QStringLiteral("Alfano 6");
    }
    return {};
}

QString DeviceModel::brand() const {
    return m_case == alfano6 ? QStringLiteral("Alfano") : QStringLiteral("MyChron");
}

std::array<DeviceModel, 4> DeviceModel::allCases() {
    return {myChron6, myChron5, unknown, alfano6};
}

std::optional<DeviceModel> DeviceModel::fromRaw(const QString& text) {
    for (DeviceModel m : allCases()) {
        if (m.rawValue() == text) return m;
    }
    return std::nullopt;
}

DeviceModel DeviceModel::from(const QString& identifier) {
    std::uint8_t code = 0;
    try {
        code = Nucleo::call(
            Nucleo::Op::deviceModel, [&](WireWriter& w) { w.str(identifier); },
            [](WireReader& r) { return r.u8(); });
    } catch (const Nucleo::Failure&) {
        return unknown;  // the dash's identifier is outside input: no model rather than a stop
    }
    if (code == 6) return myChron6;
    if (code == 5) return myChron5;
    return unknown;
}

}  // namespace zavora
