// The lap table decoded by the core; the reader reserves room for at most 65,536 records.
#include "alfano/AlfanoSector.h"

#include "bridge/Nucleo.h"

namespace zavora {

std::vector<AlfanoSector> AlfanoSector::parse(QByteArrayView table) {
    try {
        return Nucleo::call(
            Nucleo::Op::alfanoSectors, [&](WireWriter& w) { w.data(table); },
            [](WireReader& r) {
                return r.list([](WireReader& one) {
                    AlfanoSector s;
                    s.lap = one.i64();
                    s.sector = one.i64();
                    s.address = one.i64();
                    s.ms = one.i64();
                    return s;
                });
            });
    } catch (const Nucleo::Failure&) {
        return {};  // a table the core cannot take gives no sectors
    }
}

}  // namespace zavora
