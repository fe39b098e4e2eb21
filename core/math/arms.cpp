// Arms of the math-engine operations: read the request, run the function, write the reply. None
// fails on a readable request.
#include "math/arms.h"

#include "codec/math.h"
#include "codec/session.h"
#include "math/context.h"
#include "math/parser.h"
#include "math/references.h"

namespace nucleo::math::arms {

// Decodes formulas, math channels and sessions, runs the math engine and encodes what it returns.
// Each arm checks the reader after its last field and before any work, so a damaged request never
// reaches the engine.
ffi::Status check(wire::R& r, wire::W& w) {
    auto formula = r.str();
    if (!r.ok()) return ffi::unreadable();
    w.opt_str(math::check(formula));
    return {};
}

ffi::Status references(wire::R& r, wire::W& w) {
    auto formula = r.str();
    if (!r.ok()) return ffi::unreadable();
    auto names = math::references(formula);
    // The flag goes first so that the caller can tell an absent list from an empty one.
    w.boolean(names.has_value());
    if (names) w.strs(*names);
    return {};
}

ffi::Status evaluate(wire::R& r, wire::W& w) {
    auto maths = codec::get_maths(r);
    auto session = codec::get_session(r);
    if (!r.ok()) return ffi::unreadable();
    auto result = math::evaluate(maths, session);
    codec::put_channels(w, result.channels);
    // Channels that failed are listed inside a successful reply, beside those that worked; the
    // count tells the caller how many name and text pairs follow.
    w.len(result.errors.size());
    for (const auto& [name, text] : result.errors) {
        w.str(name);
        w.str(text);
    }
    return {};
}

ffi::Status needs(wire::R& r, wire::W& w) {
    auto maths = codec::get_maths(r);
    if (!r.ok()) return ffi::unreadable();
    w.strs(math::needs(maths));
    return {};
}

}  // namespace nucleo::math::arms
