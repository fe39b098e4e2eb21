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
    auto session = xrk::parse(file);
    if (!session) {
        return ffi::failed(ffi::kDomainSession, static_cast<std::uint32_t>(session.error()) + 1,
                           "");
    }
    // The reply is allocated once at its exact size, and each channel's samples are released as
    // soon as they are in it.
    w.reserve(w.size() + codec::session_size(*session));
    codec::put_session(w, std::move(*session));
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
