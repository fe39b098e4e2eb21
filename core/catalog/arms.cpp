// Arms of the catalog operations: read the request, run the function, write the reply. None fails
// on a readable request.
#include "catalog/arms.h"

#include "catalog/catalog.h"
#include "catalog/difference.h"
#include "codec/catalog.h"
#include "codec/math.h"
#include "codec/session.h"
#include "math/references.h"

namespace nucleo::catalog::arms {

// Takes nothing from the request, so it has no readability check. The number of entries goes out
// ahead of the entries themselves.
ffi::Status all(wire::R& r, wire::W& w) {
    const auto entries = catalog::all();
    w.len(entries.size());
    for (const Entry& x : entries) codec::put_entry(w, x);
    return {};
}

ffi::Status needs(wire::R& r, wire::W& w) {
    // Fields are taken in separate statements because their order on the wire matters, while C++
    // leaves the evaluation order of function arguments open.
    auto names = r.strs();
    auto maths = codec::get_maths(r);
    // One check after the last read covers all the fields, and it comes before anything is
    // computed or written to w.
    if (!r.ok()) return ffi::unreadable();
    w.strs(math::needs(catalog::formulas(names, maths)));
    return {};
}

ffi::Status channels(wire::R& r, wire::W& w) {
    // The maths come before the session in the request, the reverse of the parameter order of
    // catalog::channels().
    auto maths = codec::get_maths(r);
    auto session = codec::get_session(r);
    if (!r.ok()) return ffi::unreadable();
    codec::put_channels(w, catalog::channels(session, maths));
    return {};
}

ffi::Status missing(wire::R& r, wire::W& w) {
    auto id = r.str();
    auto names = r.strs();
    if (!r.ok()) return ffi::unreadable();
    w.str(catalog::missing(id, names));
    return {};
}

ffi::Status category(wire::R& r, wire::W& w) {
    auto id = r.str();
    auto name = r.str();
    auto unit = r.str();
    if (!r.ok()) return ffi::unreadable();
    w.u8(catalog::category(id, name, unit));
    return {};
}

ffi::Status is_basic(wire::R& r, wire::W& w) {
    auto id = r.str();
    auto name = r.str();
    auto unit = r.str();
    if (!r.ok()) return ffi::unreadable();
    w.boolean(catalog::is_basic(id, name, unit));
    return {};
}

ffi::Status difference(wire::R& r, wire::W& w) {
    auto values = r.opt_f64s();
    auto along = r.f64s();
    auto reference = r.opt_f64s();
    auto distance = r.f64s();
    if (!r.ok()) return ffi::unreadable();
    w.opt_f64s(catalog::difference(values, along, reference, distance));
    return {};
}

ffi::Status sector_delta(wire::R& r, wire::W& w) {
    auto values = r.opt_f64s();
    auto along = r.f64s();
    // A list of lists: the outer one holds the sectors, the inner one the from/to intervals of a
    // sector.
    auto sectors = r.list([](wire::R& rr) {
        return rr.list([](wire::R& p) {
            // Named one by one so that from is certain to be read before to.
            const double from = p.f64();
            const double to = p.f64();
            return std::pair<double, double>(from, to);
        });
    });
    if (!r.ok()) return ffi::unreadable();
    w.opt_f64s(catalog::sector_delta(values, along, sectors));
    return {};
}

}  // namespace nucleo::catalog::arms
