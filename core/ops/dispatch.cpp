// Last link of the dispatcher chain: operations 20-110 through a table indexed by op - 20, and the
// unknown-operation failure for every number that no link owns.
#include "ffi/dispatch.h"

#include <array>
#include <string>

#include "dash/arms.h"
#include "math/arms.h"

namespace nucleo::ops {

namespace {

constexpr std::uint32_t kFirst = 20;
constexpr std::uint32_t kLast = 110;

constexpr std::array<Arm, kLast - kFirst + 1> make_table() {
    std::array<Arm, kLast - kFirst + 1> t{};
    auto set = [&t](std::uint32_t op, Arm arm) { t[op - kFirst] = arm; };
    set(50, math::arms::check);
    set(51, math::arms::references);
    set(53, math::arms::needs);
    set(100, dash::arms::checksum);
    set(110, dash::arms::model);
    return t;
}

constexpr auto kTable = make_table();

}  // namespace

ffi::Status dispatch(std::uint32_t op, wire::R& r, wire::W& w) {
    if (op >= kFirst && op <= kLast) {
        if (Arm arm = kTable[op - kFirst]) return arm(r, w);
    }
    return ffi::failed(ffi::kDomainBridge, ffi::kBridgeUnknownOp,
                       std::string(ffi::kTextUnknownOp) + std::to_string(op));
}

}  // namespace nucleo::ops
