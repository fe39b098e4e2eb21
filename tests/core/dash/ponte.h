// Calls a dash operation through zv_call with a request built by the core's own writer, and reads
// the success output with its reader; a failure reply fails the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ffi/ffi.h"
#include "wire/wire.h"

namespace dash_teste {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The whole reply, status byte first.
inline Bytes raw_call(std::uint32_t op, const std::function<void(nucleo::wire::W&)>& write) {
    nucleo::wire::W w;
    write(w);
    ZvBuffer b = zv_call(op, w.data(), w.size());
    Bytes out(b.ptr, b.ptr + b.len);
    zv_free(b);
    return out;
}

// Runs `read` on the success output and checks that it used every byte.
inline void call(std::uint32_t op, const std::function<void(nucleo::wire::W&)>& write,
                 const std::function<void(nucleo::wire::R&)>& read) {
    const Bytes reply = raw_call(op, write);
    ASSERT_FALSE(reply.empty());
    ASSERT_EQ(reply[0], 0) << "operation " << op << " failed";
    nucleo::wire::R r(reply.data() + 1, reply.size() - 1);
    read(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.left(), 0u);
}

}  // namespace dash_teste
