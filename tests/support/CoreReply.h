// Calling a core operation from a test with a file or stream as its whole request (u32 length,
// then the bytes), and its reply taken apart: the body of a success, or the domain, code and text
// of a failure (or the whole reply as it comes). For the tests that link the core.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ffi/ffi.h"

namespace velmora_test {

struct CoreReply {
    bool ok = false;
    std::uint32_t domain = 0, code = 0;
    std::string message;
    std::vector<std::uint8_t> body;
};

// The request that carries a file or stream: u32 length, then the bytes.
inline std::vector<std::uint8_t> requestWithBytes(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> req(4);
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::memcpy(req.data(), &n, 4);
    req.insert(req.end(), payload.begin(), payload.end());
    return req;
}

// The whole reply as it comes (its status byte first), for the tests of its layout.
inline std::vector<std::uint8_t> rawCall(std::uint32_t op,
                                         const std::vector<std::uint8_t>& payload) {
    const std::vector<std::uint8_t> req = requestWithBytes(payload);
    ZvBuffer r = zv_call(op, req.data(), req.size());
    std::vector<std::uint8_t> out(r.ptr, r.ptr + r.len);
    zv_free(r);
    return out;
}

inline CoreReply callWithBytes(std::uint32_t op, const std::vector<std::uint8_t>& payload) {
    const std::vector<std::uint8_t> req = requestWithBytes(payload);
    ZvBuffer r = zv_call(op, req.data(), req.size());
    CoreReply out;
    out.ok = r.ptr[0] == 0;
    if (out.ok) {
        out.body.assign(r.ptr + 1, r.ptr + r.len);
    } else {
        std::memcpy(&out.domain, r.ptr + 1, 4);
        std::memcpy(&out.code, r.ptr + 5, 4);
        if (r.len > 13) out.message.assign(reinterpret_cast<const char*>(r.ptr) + 13, r.len - 13);
    }
    zv_free(r);
    return out;
}

}  // namespace velmora_test
