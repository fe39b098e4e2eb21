// Arms of operations 1-3: a byte string in; the inflated bytes, the stored stream or the checksum
// out. An inflate failure is domain 2, code 0, with the inflater's text.
#include "zlib/arms.h"

#include <cstring>

#include "zlib/zlib.h"

namespace nucleo::zlib::arms {

ffi::Status inflate(wire::R& r, wire::W& w) {
    auto in = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    // The length word first, then the output decoded in place behind it.
    const std::size_t at = w.size();
    w.u32(0);
    if (auto f = zlib::inflate_into(w, in)) return ffi::failed(ffi::kDomainInflate, 0, *f);
    const auto n = static_cast<std::uint32_t>(w.size() - at - 4);  // at most kMaxOutput
    std::memcpy(w.data_at(at), &n, 4);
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
