// Our own zlib-stream (RFC 1950) decoder of DEFLATE data (RFC 1951), Adler-32 and a writer of
// stored (uncompressed) zlib streams. An XRZ session file is a zlib stream of the XRK file.
//
// Departures from the RFCs, on purpose: the trailer is always the last four bytes of the input,
// wherever the final block ended (bytes between are ignored); a distance may reach anywhere in
// the output so far, not only 32 KiB back; HLIT up to 288 and HDIST up to 32 are taken as read and
// the symbols past the alphabet fail only when decoded. The output is capped at kMaxOutput so that
// a tiny hostile stream cannot claim all memory; it then fails with kTextTooLarge.
//
// Every failure is one of the texts below; no partial output is ever returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.h"
#include "wire/wire.h"

namespace nucleo::zlib {

inline constexpr const char* kTextShort = "stream curto demais";
inline constexpr const char* kTextHeader = "cabeçalho zlib inválido";
inline constexpr const char* kTextNoData = "sem dados";
inline constexpr const char* kTextTruncated = "stream truncado";
inline constexpr const char* kTextCorrupt = "stream corrompido";
inline constexpr const char* kTextAdler = "Adler-32 não confere";
inline constexpr const char* kTextTooLarge = "stream grande demais (mais de 1 GiB inflados)";

// Largest inflated output accepted (1 GiB).
inline constexpr std::size_t kMaxOutput = std::size_t{1} << 30;

using Bytes = std::vector<std::uint8_t>;
using Inflated = util::Result<Bytes, std::string>;

// The failure carrying a copy of the message.
inline util::Err<std::string> err(const char* message) { return util::err(std::string(message)); }

// A whole zlib stream: header, DEFLATE data, big-endian Adler-32 trailer.
Inflated inflate(std::span<const std::uint8_t> stream);
// The same, appending the inflated bytes to `out` (after its current length) instead of
// returning a copy: operation 1 inflates straight into its reply. On failure `out` is left as it
// was and the failure text is returned.
std::optional<std::string> inflate_into(wire::W& out, std::span<const std::uint8_t> stream);
std::optional<std::string> inflate_raw_into(wire::W& out, std::span<const std::uint8_t> data,
                                            std::size_t max_output = kMaxOutput);
// Raw DEFLATE blocks up to the final one; input after it is ignored. `max_output` exists for tests
// of the cap; callers leave it.
Inflated inflate_raw(std::span<const std::uint8_t> data, std::size_t max_output = kMaxOutput);

// A zlib stream that stores `data` uncompressed: 78 01, stored blocks of at most 65,535 bytes
// (exactly one empty final block for empty data), then the Adler-32. Cannot fail.
Bytes stored_stream(std::span<const std::uint8_t> data);

// The RFC 1950 checksum; 1 for empty data.
std::uint32_t adler32(std::span<const std::uint8_t> data);

}  // namespace nucleo::zlib
