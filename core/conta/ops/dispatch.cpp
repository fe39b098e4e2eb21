// Third link of the dispatcher chain: the account and sync module owns 140-151. Every other number
// goes on to the last link.
#include "ffi/dispatch.h"

namespace nucleo::conta::ops {

ffi::Status dispatch(std::uint32_t op, wire::R& r, wire::W& w) {
    return nucleo::ops::dispatch(op, r, w);
}

}  // namespace nucleo::conta::ops
