// UTF-8 validation around its word-at-a-time paths: texts of every length up to a few words, with
// a valid two-byte letter, a byte that can never appear, or a sequence cut short at every position.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nucleo::util::is_valid_utf8;

TEST(Utf8, EveryLengthAndPositionAroundTheWordPaths) {
    EXPECT_TRUE(is_valid_utf8(nullptr, 0));
    for (std::size_t n = 0; n <= 26; ++n) {
        const std::string ascii(n, 'a');
        EXPECT_TRUE(is_valid_utf8(ascii)) << n;
        for (std::size_t at = 0; at <= n; ++at) {
            std::string letter = ascii;
            letter.insert(at, "\xC3\xA7");  // "ç"
            EXPECT_TRUE(is_valid_utf8(letter)) << n << " " << at;
            std::string never = ascii;
            never.insert(at, "\xFF");
            EXPECT_FALSE(is_valid_utf8(never)) << n << " " << at;
            std::string cut = ascii.substr(0, at) + "\xE2\x82";  // "€" without its last byte
            EXPECT_FALSE(is_valid_utf8(cut)) << n << " " << at;
            std::string surrogate = ascii;
            surrogate.insert(at, "\xED\xA0\x80");
            EXPECT_FALSE(is_valid_utf8(surrogate)) << n << " " << at;
        }
    }
}

}  // namespace
