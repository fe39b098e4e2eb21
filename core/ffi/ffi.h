// The core library's C boundary. Five functions with C linkage; zv_call runs every operation and
// returns a reply that the caller hands back to zv_free exactly once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZV_EXPORT __attribute__((visibility("default")))
#else
#define ZV_EXPORT
#endif

// A reply: `len` bytes at `ptr`, in an allocation of `cap` bytes (always equal to len for zv_call).
typedef struct ZvBuffer {
    uint8_t* ptr;
    size_t len;
    size_t cap;
} ZvBuffer;

ZV_EXPORT ZvBuffer zv_call(uint32_t op, const uint8_t* data, size_t len);
ZV_EXPORT void zv_free(ZvBuffer buffer);
ZV_EXPORT uint8_t* zv_alloc(size_t len);
ZV_EXPORT void zv_dealloc(uint8_t* ptr, size_t len);
ZV_EXPORT uint32_t zv_bridge_version(void);

#ifdef __cplusplus
}
#endif
