// First link of the dispatcher chain: the session-file operations 1-3 and 10-12. Every other
// number goes on to the record database's link.
#include "ffi/dispatch.h"

namespace nucleo::ffi {

Status dispatch(std::uint32_t op, wire::R& r, wire::W& w) {
    switch (op) {
        default:
            return banco::ops::dispatch(op, r, w);
    }
}

}  // namespace nucleo::ffi
