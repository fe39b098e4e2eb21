// Command payloads, the file-name rule, hello answers and command decoding, as bytes and through
// operations 103-107 and 110.
#include "dash/command.h"

#include <gtest/gtest.h>

#include "dash/dash.h"
#include "dash/frame.h"
#include "ponte.h"

namespace {

using namespace nucleo::dash;
using dash_teste::Bytes;

// Checks that dash commands are fixed 64-byte payloads, that refused file names yield no read
// command, and that decoding gives back what the builders wrote. Builder output is compared with
// bytes set by hand, and several of the same inputs then go through the numbered operations, so
// that the direct function and its wire form must agree. The decoder gets both builder output and
// a hand-made payload. In these payloads a 16-bit op starts at byte 8, sub at byte 10 and the path
// at byte 32.
TEST(DashCommand, ListPayloadBytes) {
    const Bytes p = list_request();
    ASSERT_EQ(p.size(), 64u);
    Bytes want(64, 0);
    want[8] = 0x24;
    want[10] = 0x02;
    want[24] = 0x01;
    EXPECT_EQ(p, want);
    Bytes via;
    dash_teste::call(
        103, [](nucleo::wire::W&) {},
        [&](nucleo::wire::R& r) {
            auto b = r.bytes();
            via.assign(b.begin(), b.end());
        });
    EXPECT_EQ(via, want);
}

// The path is the fixed prefix 1:/mem/ plus the name, copied from byte 32 on; whatever it does not
// cover stays zero.
TEST(DashCommand, ReadPayloadBytes) {
    const auto p = read_file_request("a_1.xrz");
    ASSERT_TRUE(p);
    Bytes want(64, 0);
    want[8] = 0x02;
    want[10] = 0x04;
    want[24] = 0x01;
    const std::string path = "1:/mem/a_1.xrz";
    std::copy(path.begin(), path.end(), want.begin() + 32);
    EXPECT_EQ(*p, want);
    // A 24-byte name fills the path to byte 62; byte 63 stays 0.
    const auto longest = read_file_request(std::string(24, 'x'));
    ASSERT_TRUE(longest);
    // 7 prefix bytes + 24 name bytes = 31, so the path covers bytes 32 to 62 and a terminating
    // zero still fits.
    EXPECT_EQ((*longest)[62], 'x');
    EXPECT_EQ((*longest)[63], 0);
}

// Each name must get the same verdict from the rule itself, from the read builder and from
// operation 104. The NUL case is built with an explicit length of 3, because a plain literal would
// end at the NUL and test the valid name "a".
TEST(DashCommand, FileNameRule) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"a", true},
        {std::string(24, 'b'), true},
        {"A-z_0.9.xrz", true},
        {"", false},
        {std::string(25, 'b'), false},
        {".xrz", false},
        {"a b.xrz", false},
        {"a/b.xrz", false},
        {"../x", false},
        {"\xC3\xA1.xrz", false},  // á
        {std::string("a\0b", 3), false},
        {"a\\b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_file_name(c.name), c.ok);
        EXPECT_EQ(read_file_request(c.name).has_value(), c.ok);
        dash_teste::call(
            104, [&](nucleo::wire::W& w) { w.str(c.name); },
            [&](nucleo::wire::R& r) { EXPECT_EQ(r.boolean(), c.ok); });
    }
}

TEST(DashCommand, RefusedReadNameIsAZeroFlagNotAFailure) {
    const Bytes reply = dash_teste::raw_call(105, [](nucleo::wire::W& w) { w.str("a b"); });
    // The first 0 is the success status, the second the flag for "no payload". A caller has to
    // look at the flag, since a refused name does not show in the status byte.
    EXPECT_EQ(reply, (Bytes{0, 0}));
}

// A version comes back only for the STCP tag and exactly 8 bytes with 6 at byte 4; it is then byte
// 5, so 6, 9 gives 9. A 1 in byte 2 also voids the answer.
TEST(DashCommand, HelloVersionTable) {
    struct Case {
        std::uint8_t tag;
        Bytes payload;
        std::optional<std::int64_t> version;
    } cases[] = {
        {kTagSTCP, {0, 0, 0, 0, 6, 9, 0, 0}, 9},
        {kTagSTCP, {0, 0, 0, 0, 6, 8, 0, 0}, 8},
        {kTagSTNC, {0, 0, 0, 0, 6, 9, 0, 0}, std::nullopt},
        {kTagSTCP, {0, 0, 0, 0, 6, 9, 0, 0, 0}, std::nullopt},
        {kTagSTCP, {0, 0, 0, 0, 5, 9, 0, 0}, std::nullopt},
        {kTagSTCP, {0, 0, 1, 0, 6, 9, 0, 0}, std::nullopt},
        {2, {0, 0, 0, 0, 6, 9, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hello_version(c.tag, c.payload), c.version);
        dash_teste::call(
            107,
            [&](nucleo::wire::W& w) {
                w.u8(c.tag);
                w.bytes(c.payload);
            },
            [&](nucleo::wire::R& r) { EXPECT_EQ(r.opt_i64(), c.version); });
    }
}

TEST(DashCommand, DecodeCommand) {
    EXPECT_FALSE(decode_command(Bytes(63, 0)));
    EXPECT_FALSE(decode_command(Bytes(65, 0)));
    const auto list = decode_command(list_request());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->op, 0x24);
    EXPECT_EQ(list->sub, 0x2);
    EXPECT_EQ(list->path, "");
    const auto read = decode_command(*read_file_request("a_0004.xrz"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, "1:/mem/a_0004.xrz");

    // A path without a terminator runs to byte 64; bad UTF-8 is repaired; line breaks vanish.
    Bytes odd(64, 0);
    // Low byte first: 0x34, 0x12 reads as 0x1234.
    odd[8] = 0x34;
    odd[9] = 0x12;
    const std::string text = "x\r\ny\xFFz\xE2\x80\xA8w";
    std::copy(text.begin(), text.end(), odd.begin() + 32);
    // The text takes 10 bytes, so q fills the last 22 and no zero ends the path.
    for (std::size_t i = 32 + text.size(); i < 64; ++i) odd[i] = 'q';
    const auto d = decode_command(odd);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->op, 0x1234);
    EXPECT_EQ(d->path, "xy\xEF\xBF\xBDzw" + std::string(64 - 32 - text.size(), 'q'));

    dash_teste::call(
        106, [&](nucleo::wire::W& w) { w.bytes(odd); },
        [&](nucleo::wire::R& r) {
            EXPECT_EQ(r.u8(), 1);
            EXPECT_EQ(r.u32(), 0x1234u);
            EXPECT_EQ(r.u32(), 0u);
            EXPECT_EQ(r.str(), d->path);
        });
    // A payload of the wrong length is still a successful reply, but it ends after a zero flag:
    // op, sub and path follow only a flag of 1.
    dash_teste::call(
        106, [&](nucleo::wire::W& w) { w.bytes(Bytes(10, 1)); },
        [&](nucleo::wire::R& r) { EXPECT_EQ(r.u8(), 0); });
}

// The prefix match ignores case and needs the closing dash: AIM-MYC5- is enough for 5, while
// AIM-M5 gives 0.
TEST(DashCommand, ModelRule) {
    struct Case {
        const char* id;
        std::uint8_t code;
    } cases[] = {
        {"aim-myc6-12", 6}, {"AiM-M6-1", 6}, {"AIM-MYC5-", 5}, {"AiM-M5-x", 5},
        {"AIM-MYC7-1", 0},  {"AIM-M5", 0},   {"MYC6", 0},      {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(model(c.id), c.code) << c.id;
}

}  // namespace
