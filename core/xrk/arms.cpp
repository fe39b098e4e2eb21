// Arms of operations 10-12. A session-file failure is domain 1 with code kind + 1 and an empty
// message.
#include "xrk/arms.h"

#include "codec/session.h"
#include "telemetry/gps_channels.h"
#include "xrk/format.h"
#include "xrk/parse.h"

namespace nucleo::xrk::arms {

ffi::Status parse(wire::R& r, wire::W& w) {
    auto file = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    // The samples are decoded straight into the reply.
    if (auto f = xrk::put_session(file, w)) {
        return ffi::failed(ffi::kDomainSession, static_cast<std::uint32_t>(*f) + 1, "");
    }
    return {};
}

ffi::Status gps_channels(wire::R& r, wire::W& w) {
    auto fixes = codec::get_gps(r);
    if (!r.ok()) return ffi::unreadable();
    codec::put_channels(w, telemetry::gps_channels(fixes));
    return {};
}

ffi::Status unit(wire::R& r, wire::W& w) {
    const std::uint8_t code = r.u8();
    if (!r.ok()) return ffi::unreadable();
    w.str(xrk::unit(code));
    return {};
}

}  // namespace nucleo::xrk::arms
