// First link of the dispatcher chain: the session-file operations 1-3 and 10-12. Every other
// number goes on to the record database's link.
#include "ffi/dispatch.h"

#include "xrk/arms.h"
#include "zlib/arms.h"

namespace nucleo::ffi {

Status dispatch(std::uint32_t op, wire::R& r, wire::W& w) {
    switch (op) {
        case 1: return zlib::arms::inflate(r, w);
        case 2: return zlib::arms::stored(r, w);
        case 3: return zlib::arms::adler32(r, w);
        case 10: return xrk::arms::parse(r, w);
        case 11: return xrk::arms::gps_channels(r, w);
        case 12: return xrk::arms::unit(r, w);
        default:
            return banco::ops::dispatch(op, r, w);
    }
}

}  // namespace nucleo::ffi
