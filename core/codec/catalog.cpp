// Writing of catalog entries; entries only travel out of the core.
#include "codec/catalog.h"

namespace nucleo::codec {

void put_entry(wire::W& w, const catalog::Entry& e) {
    w.str(e.id);
    w.str(e.name);
    w.str(e.unit);
    w.u8(e.category);
    w.str(e.note);
    w.opt_str(e.formula);
    w.f64(e.frequency);
    w.boolean(e.stepped);
    w.boolean(e.comparesLaps);
    w.opt_str(e.unavailable);
}

}  // namespace nucleo::codec
