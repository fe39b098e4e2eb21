// The session header decoded by the core.
#include "alfano/AlfanoHeader.h"

#include "bridge/Nucleo.h"

namespace zavora {

std::optional<AlfanoHeader> AlfanoHeader::make(QByteArrayView bytes) {
    try {
        return Nucleo::call(
            Nucleo::Op::alfanoHeader, [&](WireWriter& w) { w.data(bytes); },
            [](WireReader& r) -> std::optional<AlfanoHeader> {
                if (r.u8() == 0) return std::nullopt;
                AlfanoHeader h;
                h.date = r.str();
                h.time = r.str();
                h.track = r.str();
                h.driver = r.str();
                h.next = r.i64();
                return h;
            });
    } catch (const Nucleo::Failure&) {
        return std::nullopt;  // bytes the core cannot take give no header
    }
}

}  // namespace zavora
