// Calling the core from a benchmark: the request that carries a file or stream (u32 length, then
// the bytes, as operations 1 and 10 take it), and a fresh job's timed part, one call (or the
// inflate and read of an XRZ file) whose failure ends the child (a figure of a failed call would
// mean nothing).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ffi/ffi.h"
#include "fresh.h"
#include "yardstick.h"

namespace core_call {

using Bytes = std::vector<std::uint8_t>;

inline Bytes request_of(const Bytes& payload) {
    Bytes req(4 + payload.size());
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::memcpy(req.data(), &n, 4);
    std::memcpy(req.data() + 4, payload.data(), payload.size());
    return req;
}

// Resets the peak (fresh::start), then times one call of `op`; the seconds it took.
inline double timed_call(std::uint32_t op, const Bytes& req) {
    const auto t0 = fresh::start();
    ZvBuffer r = zv_call(op, req.data(), req.size());
    const double s = yardstick::seconds_since(t0);
    if (r.ptr[0] != 0) std::abort();
    zv_free(r);
    return s;
}

// Resets the peak (fresh::start), then times operation 1 (inflate) and operation 10 (read) on the
// inflated bytes as they came back, as the program reads an XRZ file: the compressed request is
// let go once inflated, as the application's reader does. The seconds both took.
inline double timed_inflate_and_read(Bytes req) {
    const auto t0 = fresh::start();
    ZvBuffer r = zv_call(1, req.data(), req.size());
    if (r.ptr[0] != 0) std::abort();
    Bytes().swap(req);
    ZvBuffer s = zv_call(10, r.ptr + 1, r.len - 1);
    const double secs = yardstick::seconds_since(t0);
    if (s.ptr[0] != 0) std::abort();
    zv_free(s);
    zv_free(r);
    return secs;
}

}  // namespace core_call
