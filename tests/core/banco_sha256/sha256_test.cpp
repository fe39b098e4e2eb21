// SHA-256: the standard's published digests, the padding boundaries, and agreement of the
// accelerated compression with the portable one over many lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "banco/sha256/sha256.h"

namespace {

namespace sha = nucleo::banco::sha256;

struct Caso {
    std::string entrada;
    const char* esperado;
};

TEST(Sha256, MatchesThePublishedDigests) {
    const std::vector<Caso> casos = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // On a mismatch the size is printed instead of the input, which in one case is a million
    // characters long.
    for (const auto& c : casos) EXPECT_EQ(sha::hex(c.entrada), c.esperado) << c.entrada.size();
}

TEST(Sha256, LengthsAroundThePaddingBoundaryMatchThePortableBlocks) {
    // The reference pads by hand and runs the portable compression only.
    auto referencia = [](const std::string& m) {
        std::vector<std::uint8_t> b(m.begin(), m.end());
        // The length is taken in bits before padding starts, as b grows from here on. The 0x80
        // byte, zeros up to 56 modulo 64 and the eight length bytes, highest first, bring the
        // total to whole 64-byte blocks.
        const std::uint64_t bits = static_cast<std::uint64_t>(m.size()) * 8;
        b.push_back(0x80);
        while (b.size() % 64 != 56) b.push_back(0);
        for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        sha::blocos_portavel(h, b.data(), b.size() / 64);
        char out[65];
        // Each call writes eight digits and a terminator that the next call overwrites; the last
        // one lands at index 64, hence the 65 bytes.
        for (int i = 0; i < 8; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
        return std::string(out, 64);
    };
    std::string m;
    // Lengths 0 to 300 reach five blocks, since 300 + 9 bytes pad to 320. Each length is compared
    // before the next byte is added. The multiplier 131 is odd, so the first 256 bytes all differ
    // and a misplaced one changes the digest.
    for (int n = 0; n <= 300; ++n) {
        EXPECT_EQ(sha::hex(m), referencia(m)) << n;
        m.push_back(static_cast<char>((n * 131 + 7) & 0xFF));
    }
}

TEST(Sha256, BoundaryLengthsOfTheStandardAlphabet) {
    // With 55 bytes the marker and the length just fill one block, 55 + 1 + 8 = 64; with 56 they
    // spill into a second. 63, 64 and 65 surround the block size itself.
    const std::vector<Caso> casos = {
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    };
    for (const auto& c : casos) {
        const std::string h = sha::hex(c.entrada);
        EXPECT_EQ(h, c.esperado) << c.entrada.size();
        EXPECT_EQ(h.size(), 64u);
        EXPECT_EQ(h.find_first_of("ABCDEF"), std::string::npos);
    }
}

}  // namespace
