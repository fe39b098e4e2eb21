// The dispatcher chain. Each link owns a range of operation numbers and hands every other number,
// with the same reader and writer, to the next link:
//   ffi::dispatch (1-3, 10-12) -> banco::ops::dispatch (120-139, 153)
//     -> conta::ops::dispatch (140-151) -> ops::dispatch (20-110, and the unknown-number failure)
#pragma once

#include <cstdint>

#include "ffi/fail.h"
#include "wire/wire.h"

namespace nucleo::ops {
// An operation arm: reads its request, runs its handler, appends its output.
using Arm = ffi::Status (*)(wire::R& r, wire::W& w);
}

namespace nucleo::ffi {
Status dispatch(std::uint32_t op, wire::R& r, wire::W& w);
}

namespace nucleo::banco::ops {
ffi::Status dispatch(std::uint32_t op, wire::R& r, wire::W& w);
}

namespace nucleo::conta::ops {
ffi::Status dispatch(std::uint32_t op, wire::R& r, wire::W& w);
}

namespace nucleo::ops {
ffi::Status dispatch(std::uint32_t op, wire::R& r, wire::W& w);
}
