// Operation arms of inflate and Adler-32 (1-3).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::zlib::arms {
ffi::Status inflate(wire::R& r, wire::W& w);  // 1 zlibInflate
ffi::Status stored(wire::R& r, wire::W& w);   // 2 zlibStored
ffi::Status adler32(wire::R& r, wire::W& w);  // 3 adler32
}  // namespace nucleo::zlib::arms
