// Second link of the dispatcher chain: the record database owns 120-139. Every other number goes
// on to the account module's link.
#include "ffi/dispatch.h"

namespace nucleo::banco::ops {

ffi::Status dispatch(std::uint32_t op, wire::R& r, wire::W& w) {
    return conta::ops::dispatch(op, r, w);
}

}  // namespace nucleo::banco::ops
