// Operation arms of the math engine (50-53).
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::math::arms {
ffi::Status check(wire::R& r, wire::W& w);       // 50 mathCheck
ffi::Status references(wire::R& r, wire::W& w);  // 51 mathReferences
ffi::Status evaluate(wire::R& r, wire::W& w);    // 52 mathEvaluate
ffi::Status needs(wire::R& r, wire::W& w);       // 53 mathNeeds
}  // namespace nucleo::math::arms
