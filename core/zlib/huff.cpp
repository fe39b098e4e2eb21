// Building the lookup tables of canonical Huffman codes (RFC 1951, 3.2.2).
#include "zlib/huff.h"

#include <algorithm>

namespace nucleo::zlib {

namespace {

// Indexed by symbol minus 257. Symbol 266 has base 13 and one extra bit, so it means length 13 or
// 14; length 258 has a symbol of its own, 285, with no extra bits.
constexpr std::uint16_t kLenBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr unsigned kMaxBits = 15;

std::uint32_t make(std::uint32_t bits, std::uint32_t kind, std::uint32_t extra,
                   std::uint32_t value) {
    // The fields must match the accessors in Huff. A link keeps a table offset in the 16 value
    // bits, so a table must stay below 65,536 entries; the largest here, root 11 with 288 symbols,
    // has 2,048 + 288 * 16 = 6,656.
    return bits | (kind << 5) | (extra << 8) | (value << 16);
}

// What symbol `sym` of `alphabet` means, taking `bits` input bits.
std::uint32_t meaning(Huff::Alphabet alphabet, unsigned sym, std::uint32_t bits) {
    switch (alphabet) {
        case Huff::Alphabet::kLitLen:
            if (sym < 256) return make(bits, Huff::kLiteral, 0, sym);
            if (sym == 256) return make(bits, Huff::kEnd, 0, 0);
            if (sym <= 285)
                return make(bits, Huff::kBase, kLenExtra[sym - 257], kLenBase[sym - 257]);
            // Symbols 286 and 287 may be given codes, as the fixed code does, so they are an error
            // only when one is decoded.
            return make(bits, Huff::kBadSymbol, 0, 0);
        case Huff::Alphabet::kDist:
            if (sym < 30) return make(bits, Huff::kBase, kDistExtra[sym], kDistBase[sym]);
            return make(bits, Huff::kBadSymbol, 0, 0);
        case Huff::Alphabet::kCodeLen:
            break;
    }
    // The value is the bare symbol; the inflater reads the repeat counts of 16 to 18 itself.
    return make(bits, Huff::kBase, 0, sym);
}

// Codes are numbered from their most significant bit, but the input is indexed from its least: 110
// becomes 011.
std::uint32_t reverse(std::uint32_t code, unsigned len) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

}  // namespace

Huff::Huff(unsigned root, unsigned symbols) : root_(root) {
    // Worst case: every symbol in its own second-level table of the longest code.
    table_.resize((std::size_t{1} << root) + symbols * (std::size_t{1} << (kMaxBits - root)));
}

// Needs lengths of at most 15, a root of at most 11 and no more symbols than the constructor was
// given. A refused code leaves the previous table untouched.
bool Huff::build(const std::uint8_t* lengths, unsigned count, Alphabet alphabet) {
    unsigned counts[kMaxBits + 1] = {};
    for (unsigned i = 0; i < count; ++i) counts[lengths[i]]++;
    // Unused symbols take no code; counted, they would shift every first code below.
    counts[0] = 0;
    // Codes still free at each length: three codes of length 1 give 2 - 3 = -1, over-subscribed.
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        left = left * 2 - static_cast<int>(counts[len]);
        if (left < 0) return false;
    }
    // First code of each length: lengths 2, 1, 3, 3 give 0, 10 and 110, so the symbols get 10, 0,
    // 110, 111.
    std::uint32_t next[kMaxBits + 2] = {};
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        code = (code + counts[len - 1]) << 1;
        next[len] = code;
    }

    const std::uint32_t primary = 1u << root_;
    const std::uint32_t mask = primary - 1;
    const std::uint32_t none = make(0, kNoCode, 0, 0);
    std::fill(table_.begin(), table_.begin() + primary, none);

    // Codes in symbol order, bit-reversed for least-significant-first lookup.
    std::uint32_t rev[320];
    std::uint8_t longest[1u << 11] = {};  // per primary slot, the longest code sharing it
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        rev[s] = reverse(next[len]++, len);
        if (len > root_) {
            auto& l = longest[rev[s] & mask];
            if (len > l) l = static_cast<std::uint8_t>(len);
        }
    }
    std::uint32_t offset[1u << 11];
    std::uint32_t at = primary;
    for (std::uint32_t p = 0; p < primary; ++p) {
        if (longest[p] == 0) continue;
        const unsigned sub = longest[p] - root_;
        table_[p] = make(root_, kLink, sub, at);
        offset[p] = at;
        // The table is reused between blocks, so old entries must be cleared here too.
        std::fill(table_.begin() + at, table_.begin() + at + (1u << sub), none);
        at += 1u << sub;
    }
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        if (len <= root_) {
            const std::uint32_t e = meaning(alphabet, s, len);
            // The index bits above a short code belong to whatever follows, so each of their
            // combinations gets the entry: with root 7, a 3-bit code fills 16 slots.
            for (std::uint32_t i = rev[s]; i < primary; i += 1u << len) table_[i] = e;
        } else {
            const std::uint32_t p = rev[s] & mask;
            const unsigned sub = longest[p] - root_;
            const unsigned rest = len - root_;
            // Only the bits past the root are stored, since the decoder counts the root bits when
            // it follows the link.
            const std::uint32_t e = meaning(alphabet, s, rest);
            for (std::uint32_t i = rev[s] >> root_; i < (1u << sub); i += 1u << rest) {
                table_[offset[p] + i] = e;
            }
        }
    }
    return true;
}

}  // namespace nucleo::zlib
