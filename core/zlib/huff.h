// Canonical Huffman code tables for the inflater, built for table lookup: a primary table indexed
// by the next `root` input bits (least significant first), and second-level tables for the codes
// longer than the root. One 32-bit entry tells how many bits the code takes and what it means
// (a literal, a length or distance base with its extra-bit count, the end of block, a link to a
// second-level table, a symbol outside the alphabet, or no code at all), so the decoder does one or
// two lookups per symbol instead of walking the code bit by bit.
//
// Over-subscribed codes are refused; incomplete codes are accepted, their unused bit patterns
// mapping to "no code" entries (a code not found in 15 bits).
#pragma once

#include <cstdint>
#include <vector>

namespace nucleo::zlib {

class Huff {
public:
    enum Kind : std::uint32_t {
        kBase = 0,       // length or distance base (value) plus `extra` bits; a code-length symbol
        kLiteral = 1,    // byte in value
        kLink = 2,       // second-level table at value, indexed by `extra` more bits
        kEnd = 3,        // end of block
        kBadSymbol = 4,  // a code that exists but names a symbol outside the alphabet
        kNoCode = 5,     // no code has these bits
    };
    enum class Alphabet { kLitLen, kDist, kCodeLen };

    static std::uint32_t bits(std::uint32_t e) { return e & 31; }
    static std::uint32_t kind(std::uint32_t e) { return (e >> 5) & 7; }
    static std::uint32_t extra(std::uint32_t e) { return (e >> 8) & 31; }
    static std::uint32_t value(std::uint32_t e) { return e >> 16; }

    // `root` bits in the primary table; `symbols` the largest alphabet the table will hold.
    Huff(unsigned root, unsigned symbols);

    // Builds the table from one code length per symbol (0 = unused, at most 15). False when the
    // code is over-subscribed.
    bool build(const std::uint8_t* lengths, unsigned count, Alphabet alphabet);

    unsigned root() const { return root_; }
    const std::uint32_t* entries() const { return table_.data(); }

private:
    unsigned root_;
    std::vector<std::uint32_t> table_;
};

}  // namespace nucleo::zlib
