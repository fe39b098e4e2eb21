// Arms of operations 1-3: a byte string in; the inflated bytes, the stored stream or the checksum
// out. An inflate failure is domain 2, code 0, with the inflater's text.
#include "zlib/arms.h"

#include "zlib/zlib.h"

namespace nucleo::zlib::arms {

ffi::Status inflate(wire::R& r, wire::W& w) {
    auto in = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    auto out = zlib::inflate(in);
    if (!out) return ffi::failed(ffi::kDomainInflate, 0, out.error());
    w.bytes(*out);
    return {};
}

ffi::Status stored(wire::R& r, wire::W& w) {
    auto in = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    w.bytes(zlib::stored_stream(in));
    return {};
}

ffi::Status adler32(wire::R& r, wire::W& w) {
    auto in = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    w.u32(zlib::adler32(in));
    return {};
}

}  // namespace nucleo::zlib::arms
