// Arms of the dash-protocol operations: read the request, run the handler, write the reply.
#include "dash/arms.h"

#include "dash/dash.h"

namespace nucleo::dash::arms {

ffi::Status checksum(wire::R& r, wire::W& w) {
    auto data = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    w.u32(dash::checksum(data));
    return {};
}

ffi::Status model(wire::R& r, wire::W& w) {
    auto name = r.str();
    if (!r.ok()) return ffi::unreadable();
    w.u8(dash::model(name));
    return {};
}

}  // namespace nucleo::dash::arms
