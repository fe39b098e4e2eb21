// The core's inflate, stored-stream writer and Adler-32 (operations 1-3). An XRZ session file is
// a zlib stream of the XRK file; the simulated dash makes its XRZ files with `storedStream`.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace zavora::Zlib {

// The failure domain of the core's inflater.
inline constexpr std::uint32_t kInflateDomain = 2;

// The inflated bytes; an inflate failure throws DashError::decompressionFailed with the core's
// text, any other failure is passed on unchanged.
QByteArray inflate(QByteArrayView compressed);
// A zlib stream that stores the bytes uncompressed; throws `Nucleo::Failure` when the core fails
// (out of memory for the size of the bytes).
QByteArray storedStream(QByteArrayView data);
// The Adler-32 checksum; throws `Nucleo::Failure` when the core fails, as above.
std::uint32_t adler32(QByteArrayView data);

}  // namespace zavora::Zlib
