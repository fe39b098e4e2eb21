// zv_call and its companions. zv_call is the one place where anything unexpected inside the core
// (an exception of any kind, std::bad_alloc included) becomes the bridge's failure reply 99/2: the
// call always returns, and every returned buffer has capacity equal to its length.
#include "ffi/ffi.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ffi/dispatch.h"
#include "ffi/fail.h"
#include "wire/wire.h"

namespace {

using nucleo::ffi::Fail;

ZvBuffer finish(nucleo::wire::W& w) {
    std::size_t n = 0;
    std::uint8_t* p = w.release(n);
    return ZvBuffer{p, n, n};
}

ZvBuffer failure_reply(std::uint32_t domain, std::uint32_t code, const std::string& message) {
    nucleo::wire::W w;
    w.u8(1);
    w.u32(domain);
    w.u32(code);
    w.str(message);
    return finish(w);
}

// The last resort when even building a failure reply throws: a fixed 99/2 reply in a block of its
// own, so that zv_free can release it like any other.
ZvBuffer internal_reply() noexcept {
    try {
        return failure_reply(nucleo::ffi::kDomainBridge, nucleo::ffi::kBridgeInternal,
                             nucleo::ffi::kTextInternal);
    } catch (...) {
        static constexpr char kText[] = "falha interna do núcleo";
        const std::size_t m = sizeof(kText) - 1;
        const std::size_t n = 13 + m;
        auto* p = static_cast<std::uint8_t*>(std::malloc(n));
        if (!p) std::abort();  // out of memory: nothing else can be done
        const std::uint32_t words[3] = {nucleo::ffi::kDomainBridge, nucleo::ffi::kBridgeInternal,
                                        static_cast<std::uint32_t>(m)};
        p[0] = 1;
        std::memcpy(p + 1, words, 12);
        std::memcpy(p + 13, kText, m);
        return ZvBuffer{p, n, n};
    }
}

}  // namespace

extern "C" {

ZvBuffer zv_call(uint32_t op, const uint8_t* data, size_t len) {
    try {
        nucleo::wire::R r(data, data ? len : 0);
        nucleo::wire::W w;
        w.u8(0);
        auto status = nucleo::ffi::dispatch(op, r, w);
        if (status.ok()) return finish(w);
        const Fail& f = status.error();
        if (f.unreadable) {
            return failure_reply(nucleo::ffi::kDomainBridge, nucleo::ffi::kBridgeUnreadable,
                                 nucleo::ffi::kTextUnreadable);
        }
        return failure_reply(f.domain, f.code, f.message);
    } catch (...) {
        return internal_reply();
    }
}

void zv_free(ZvBuffer buffer) {
    if (buffer.ptr != nullptr && buffer.cap != 0) std::free(buffer.ptr);
}

uint8_t* zv_alloc(size_t len) {
    void* p = std::malloc(len ? len : 1);
    if (!p) std::abort();
    return static_cast<uint8_t*>(p);
}

void zv_dealloc(uint8_t* ptr, size_t) {
    if (ptr) std::free(ptr);
}

uint32_t zv_bridge_version(void) { return 1; }

}  // extern "C"
