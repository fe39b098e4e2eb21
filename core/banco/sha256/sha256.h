// SHA-256 (FIPS 180-4) of a byte string held whole in memory, and its text form: 64 lower-case
// hexadecimal digits. The text identifies session files everywhere, so it is compared exactly.
// On x86 processors with the SHA extensions the compression runs on them (chosen once, at first
// use, by cpuid); elsewhere a portable loop does the same work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nucleo::banco::sha256 {

using Digest = std::array<std::uint8_t, 32>;

// The standard's compression function over one 64-byte block.
void bloco(std::uint32_t estado[8], const std::uint8_t bloco[64]);

Digest digest(std::span<const std::uint8_t> dados);
std::string hex(std::span<const std::uint8_t> dados);

// The portable compression over n blocks, whatever the processor offers (for tests that compare
// the two paths).
void blocos_portavel(std::uint32_t estado[8], const std::uint8_t* dados, std::size_t n);

inline std::string hex(std::string_view dados) {
    return hex(std::span(reinterpret_cast<const std::uint8_t*>(dados.data()), dados.size()));
}

}  // namespace nucleo::banco::sha256
