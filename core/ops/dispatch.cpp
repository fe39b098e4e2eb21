// Last link of the dispatcher chain: operations 20-110 through a table indexed by op - 20, and the
// unknown-operation failure for every number that no link owns.
#include "ffi/dispatch.h"

#include <array>
#include <string>

#include "alfano/arms.h"
#include "align/arms.h"
#include "catalog/arms.h"
#include "dash/arms.h"
#include "map/arms.h"
#include "math/arms.h"
#include "split/arms.h"
#include "trace/arms.h"

namespace nucleo::ops {

namespace {

// Routes an operation number to the function that carries it out. The table is filled at compile
// time, so a call costs a range check, one lookup and an indirect call. The chosen function
// receives the reader and the writer as they came, and its status is returned unchanged. Numbers
// outside the range and numbers without an entry end in the same failure.
constexpr std::uint32_t kFirst = 20;
// Sets the table's size together with kFirst: 110 - 20 + 1 = 91 slots. An operation above 110
// needs this raised first.
constexpr std::uint32_t kLast = 110;

constexpr std::array<Arm, kLast - kFirst + 1> make_table() {
    // The braces leave every slot empty, and dispatch relies on that for the unassigned numbers:
    // 26-29, 47-49, 54, 63-64, 68-69, 78-79 and 91-99.
    std::array<Arm, kLast - kFirst + 1> t{};
    // Operation 52 lands in slot 32. A number outside the range would index past the array, which
    // constant evaluation rejects, so it fails to compile. Setting one number twice does compile,
    // and the later entry replaces the earlier one.
    auto set = [&t](std::uint32_t op, Arm arm) { t[op - kFirst] = arm; };
    set(20, trace::arms::traces);
    set(21, trace::arms::reference_distances);
    set(22, trace::arms::delta);
    set(23, trace::arms::offset);
    set(24, trace::arms::corners);
    set(25, trace::arms::best_lap);
    set(30, align::arms::crossings);
    set(31, align::arms::average_line);
    set(32, align::arms::average_session);
    set(33, align::arms::crossing_times);
    set(34, align::arms::cut_at);
    set(35, align::arms::cut_session);
    set(36, align::arms::aligner_new);
    set(37, align::arms::knots);
    set(38, align::arms::stations);
    set(39, align::arms::aligned_reference);
    set(40, align::arms::aligned_delta);
    set(41, align::arms::follows);
    set(42, align::arms::cuts);
    set(43, align::arms::sector_times);
    set(44, align::arms::session_shift);
    set(45, align::arms::aligned_laps);
    set(46, align::arms::delta_check);
    set(50, math::arms::check);
    set(51, math::arms::references);
    set(52, math::arms::evaluate);
    set(53, math::arms::needs);
    set(55, catalog::arms::all);
    set(56, catalog::arms::needs);
    set(57, catalog::arms::channels);
    set(58, catalog::arms::missing);
    set(59, catalog::arms::category);
    set(60, catalog::arms::is_basic);
    set(61, catalog::arms::difference);
    set(62, catalog::arms::sector_delta);
    set(65, split::arms::report);
    set(66, split::arms::rolling);
    set(67, split::arms::deviation);
    set(70, map::arms::make);
    set(71, map::arms::trace);
    set(72, map::arms::corner_sectors);
    set(73, map::arms::add_split);
    set(74, map::arms::move_split);
    set(75, map::arms::nearest);
    set(76, map::arms::matches);
    set(77, map::arms::equal);
    set(80, alfano::arms::frame);
    set(81, alfano::arms::block);
    set(82, alfano::arms::pages);
    set(83, alfano::arms::directory);
    set(84, alfano::arms::entry);
    set(85, alfano::arms::header);
    set(86, alfano::arms::sectors);
    set(87, alfano::arms::encode);
    set(88, alfano::arms::decode);
    set(89, alfano::arms::parse);
    set(90, alfano::arms::synced);
    set(100, dash::arms::checksum);
    set(101, dash::arms::encode);
    set(102, dash::arms::next);
    set(103, dash::arms::list_request);
    set(104, dash::arms::valid_name);
    set(105, dash::arms::read_request);
    set(106, dash::arms::decode_command);
    set(107, dash::arms::hello_version);
    set(108, dash::arms::sessions);
    set(109, dash::arms::discovery);
    set(110, dash::arms::model);
    return t;
}

constexpr auto kTable = make_table();

}  // namespace

ffi::Status dispatch(std::uint32_t op, wire::R& r, wire::W& w) {
    // Must precede the subtraction: op is unsigned, so 19 - 20 would wrap to a huge index.
    if (op >= kFirst && op <= kLast) {
        // An empty slot tests false and falls through to the failure below.
        if (Arm arm = kTable[op - kFirst]) return arm(r, w);
    }
    // Nothing has been read from r or written to w at this point; the failure text ends with the
    // operation number in decimal.
    return ffi::failed(ffi::kDomainBridge, ffi::kBridgeUnknownOp,
                       std::string(ffi::kTextUnknownOp) + std::to_string(op));
}

}  // namespace nucleo::ops
