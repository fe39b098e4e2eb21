// The core's wire primitives: exact layouts, refusal of short input before allocation, and the
// sticky unreadable state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wire/wire.h"

namespace {

using nucleo::wire::R;
using nucleo::wire::W;

// Copies the bytes, so the result stays valid whatever happens to the writer later.
std::vector<std::uint8_t> bytes_of(W& w) { return {w.data(), w.data() + w.size()}; }

TEST(Wire, EmptyTextAndListAreFourZeroBytes) {
    W w;
    w.str("");
    w.f64s({});
    // Two u32 counts of 0, one for the text and one for the list.
    EXPECT_EQ(bytes_of(w), std::vector<std::uint8_t>(8, 0));
}

TEST(Wire, OptionalF64ListPutsFlagsBeforeValues) {
    W w;
    std::vector<std::optional<double>> v = {1.5, std::nullopt, 2.0};
    w.opt_f64s(v);
    // The count 3 as a little-endian u32, then one flag byte per element; the values follow after
    // all the flags.
    std::vector<std::uint8_t> want = {3, 0, 0, 0, 1, 0, 1};
    auto put = [&](double d) {
        std::uint8_t b[8];
        std::memcpy(b, &d, 8);
        want.insert(want.end(), b, b + 8);
    };
    put(1.5);
    // The absent element still takes eight bytes, written as 0.0, so the list has three values for
    // its three flags.
    put(0.0);
    put(2.0);
    EXPECT_EQ(bytes_of(w), want);
    auto b = bytes_of(w);
    R r(b.data(), b.size());
    auto back = r.opt_f64s();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(back, v);
}

TEST(Wire, BoolAndFlagTakeAnyNonZeroByte) {
    // The first 2 is the boolean, the second the presence flag; the other eight bytes are 1.0 in
    // little-endian order.
    std::vector<std::uint8_t> b = {2, 2, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    R r(b.data(), b.size());
    EXPECT_TRUE(r.boolean());
    auto v = r.opt_f64();
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, 1.0);
}

TEST(Wire, F64ListClaimingMoreThanLeftIsRefused) {
    // The count reads as 0x7FFFFFFF, which would need about 17 GB of values, while three bytes are
    // left.
    std::vector<std::uint8_t> b = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    R r(b.data(), b.size());
    auto v = r.f64s();
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(v.empty());
}

TEST(Wire, HugeRecordListCountFailsAfterTheRecordsThatAreThere) {
    W w;
    w.u32(4000000000u);
    w.str("a");
    w.str("b");
    auto b = bytes_of(w);
    R r(b.data(), b.size());
    // Reading fails at the third record, and the two texts already read are dropped: the caller
    // gets an empty list, not a partial one.
    auto v = r.list([](R& rr) { return rr.str(); });
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(v.empty());
}

TEST(Wire, TextOfInvalidUtf8IsUnreadable) {
    struct Case {
        std::vector<std::uint8_t> text;
        bool ok;
    } cases[] = {
        {{0xFF, 0xFE}, false},
        {{0xC0, 0x80}, false},              // overlong NUL
        {{0xED, 0xA0, 0x80}, false},        // surrogate
        {{0xF4, 0x90, 0x80, 0x80}, false},  // above U+10FFFF
        {{0xE2, 0x82}, false},              // cut short
        {{0xC3, 0xA7}, true},               // ç
        {{0xF0, 0x9F, 0x8F, 0x81}, true},   // a flag emoji
    };
    for (const auto& c : cases) {
        W w;
        // Written as raw bytes, since the layout matches that of a text; it is the reader's str()
        // that judges the UTF-8.
        w.bytes(std::span<const std::uint8_t>(c.text));
        auto b = bytes_of(w);
        R r(b.data(), b.size());
        r.str();
        EXPECT_EQ(r.ok(), c.ok);
    }
}

TEST(Wire, UnreadableIsSticky) {
    std::vector<std::uint8_t> b = {1, 2};
    R r(b.data(), b.size());
    // Four bytes are wanted and two are there. The failed read also gives up the rest, so left()
    // is 0 afterwards.
    r.u32();
    EXPECT_FALSE(r.ok());
    // One byte would have fitted in the input, but once unreadable the reader stays so; checking
    // ok() once after several reads is enough.
    r.u8();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.left(), 0u);
}

TEST(Wire, ReleaseShrinksToLength) {
    W w;
    for (int i = 0; i < 1000; ++i) w.u8(static_cast<std::uint8_t>(i));
    size_t n = 0;
    // release() hands the buffer to the caller, who must give it back with std::free, and leaves
    // the writer empty.
    std::uint8_t* p = w.release(n);
    EXPECT_EQ(n, 1000u);
    // The bytes wrap at 256, so the last one is 999 - 3 × 256 = 231.
    EXPECT_EQ(p[999], static_cast<std::uint8_t>(999));
    std::free(p);
    EXPECT_EQ(w.size(), 0u);
}

}  // namespace
