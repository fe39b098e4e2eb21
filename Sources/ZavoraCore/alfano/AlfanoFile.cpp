// Writing and reading the ".alf" container through the core. Writing fails only when the core
// does (out of memory for a download's data: `Nucleo::Failure`); reading translates the core's
// failure and decodes the entry part again for the caller.
#include "alfano/AlfanoFile.h"

#include "alfano/AlfanoError.h"
#include "bridge/Nucleo.h"

namespace zavora::AlfanoFile {

QByteArray encode(QByteArrayView entry, QByteArrayView sectors, QByteArrayView data) {
    return Nucleo::call(
        Nucleo::Op::alfanoEncode,
        [&](WireWriter& w) {
            w.data(entry);
            w.data(sectors);
            w.data(data);
        },
        [](WireReader& r) { return r.bytes(); });
}

Contents decode(QByteArrayView container) {
    struct Parts {
        QByteArray entry, sectors, data;
    };
    Parts parts;
    try {
        parts = Nucleo::call(
            Nucleo::Op::alfanoDecode, [&](WireWriter& w) { w.data(container); },
            [](WireReader& r) {
                Parts p;
                p.entry = r.bytes();
                p.sectors = r.bytes();
                p.data = r.bytes();
                return p;
            });
    } catch (const Nucleo::Failure&) {
        AlfanoError::rethrowTranslated();
    }
    auto entry = AlfanoEntry::make(0, parts.entry);
    if (!entry) throw AlfanoError(AlfanoError::Kind::invalidFile);
    return {std::move(*entry), std::move(parts.sectors), std::move(parts.data)};
}

}  // namespace zavora::AlfanoFile
