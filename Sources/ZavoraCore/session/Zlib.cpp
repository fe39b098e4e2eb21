/*
 * Passes byte buffers to the core through `Nucleo::call`, one lambda writing the request and the
 * other decoding the reply, with only `inflate` translating a failure.
 */
#include "session/Zlib.h"

#include "bridge/Nucleo.h"
#include "devices/DashError.h"

namespace zavora::Zlib {

QByteArray inflate(QByteArrayView compressed) {
    try {
        return Nucleo::call(
            Nucleo::Op::zlibInflate, [&](WireWriter& w) { w.data(compressed); },
            [](WireReader& r) { return r.bytes(); });
    } catch (const Nucleo::Failure& f) {
        // The domain is checked because the same call can fail for reasons unrelated to the
        // compressed data; those keep their type.
        if (f.domain == kInflateDomain) throw DashError::decompressionFailed(f.message);
        throw;
    }
}

QByteArray storedStream(QByteArrayView data) {
    return Nucleo::call(
        Nucleo::Op::zlibStored, [&](WireWriter& w) { w.data(data); },
        [](WireReader& r) { return r.bytes(); });
}

std::uint32_t adler32(QByteArrayView data) {
    return Nucleo::call(
        Nucleo::Op::adler32, [&](WireWriter& w) { w.data(data); },
        [](WireReader& r) { return r.u32(); });
}

}  // namespace zavora::Zlib
