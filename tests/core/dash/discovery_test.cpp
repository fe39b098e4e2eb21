// Discovery replies: length and marker, fixed offsets, text fields, the identifier search; and
// the layout of operation 109.
#include "dash/discovery.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ponte.h"

namespace {

using namespace nucleo::dash;
using dash_teste::Bytes;

// Builds a small valid discovery datagram and checks how its bytes become fields. reply() is the
// baseline; the tests change a few bytes or its length and look at the field concerned. The
// address is read from bytes 8 to 11, the name from 48 bytes at 20, the version parts from 88, 90
// and 92, the serial from 96 and the wifi name from 148. A size below 164 would make the builder
// itself write past the end.
Bytes reply(std::size_t size = 236) {
    Bytes d(size, 0);
    d[0] = 0xEC;
    d[4] = 2;
    d[8] = 10;
    d[11] = 1;
    const char* name = "Demo7";
    std::memcpy(d.data() + 20, name, 5);
    d[88] = 1;
    d[90] = 2;
    d[92] = 10;
    const std::uint32_t serial = 6013123;
    std::memcpy(d.data() + 96, &serial, 4);
    const char* wifi = "AiM-MYC6-6013123";
    std::memcpy(d.data() + 148, wifi, std::strlen(wifi));
    return d;
}

TEST(DiscoveryReply, ReadsEveryField) {
    const auto r = parse_discovery(reply());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reported_ip, "10.0.0.1");
    EXPECT_EQ(r->name, "Demo7");
    EXPECT_EQ(r->firmware, "1.2.10");
    EXPECT_EQ(r->serial, 6013123u);
    EXPECT_EQ(r->wifi_config_name, "AiM-MYC6-6013123");
    EXPECT_EQ(r->aim_identifier, "AiM-MYC6-6013123");  // found at 148
}

TEST(DiscoveryReply, LengthAndMarker) {
    // 236 bytes is the minimum, so 235 fails even with the right marker, while the surplus of a
    // 300-byte reply does no harm.
    EXPECT_FALSE(parse_discovery(reply(235)));
    Bytes ed = reply();
    ed[0] = 0xED;
    EXPECT_FALSE(parse_discovery(ed));
    EXPECT_FALSE(parse_discovery(Bytes{}));
    const auto longer = parse_discovery(reply(300));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->serial, 6013123u);
}

// A name ends at its first NUL, so A, NUL, B gives only A; without one it ends with the field,
// after 48 bytes.
TEST(DiscoveryReply, TextFields) {
    Bytes full = reply();
    std::memset(full.data() + 20, 'N', 48);  // no terminator inside the field
    full[68] = 'X';                          // the next byte is not part of the name
    EXPECT_EQ(parse_discovery(full)->name, std::string(48, 'N'));

    Bytes ab = reply();
    std::memset(ab.data() + 20, 0, 48);
    ab[20] = 'A';
    ab[22] = 'B';
    EXPECT_EQ(parse_discovery(ab)->name, "A");

    Bytes crlf = reply();
    // CR, LF and U+0085 are dropped and the lone 0xFF becomes U+FFFD. The literal is split because
    // c is a hex digit and would be taken into the \x85 escape.
    std::memcpy(crlf.data() + 20,
                "a\r\nb\xC2\x85"
                "c\xFF",
                8);
    EXPECT_EQ(parse_discovery(crlf)->name, "abc\xEF\xBF\xBD");
}

TEST(DiscoveryReply, IdentifierSearch) {
    Bytes none = reply();
    // All 16 bytes are replaced, NULs included, so that nothing of the old identifier is left
    // over. The search is case-sensitive: aim- does not match.
    std::memcpy(none.data() + 148, "aim-MYC6-1\0\0\0\0\0\0", 16);
    EXPECT_FALSE(parse_discovery(none)->aim_identifier);

    Bytes in_name = reply();
    // The identifier at 148 is still there, so this shows that the earlier match wins and that it
    // may start in the middle of a field.
    std::memcpy(in_name.data() + 20, "xAiM-M5-9", 9);
    EXPECT_EQ(parse_discovery(in_name)->aim_identifier, "AiM-M5-9");

    // The identifier field runs to the datagram's end, at most 52 bytes.
    Bytes tail = reply(300);
    std::memset(tail.data() + 148, 0, 48);
    std::memcpy(tail.data() + 196, "AiM-", 4);
    // 104 bytes run from 196 to the end, but only 4 + 48 = 52 of them are taken.
    std::memset(tail.data() + 200, 'z', 100);
    EXPECT_EQ(parse_discovery(tail)->aim_identifier, "AiM-" + std::string(48, 'z'));
    Bytes edge = reply();
    std::memset(edge.data() + 148, 0, 48);
    // The prefix fills the last four bytes, 232 to 235, so the identifier stops there with nothing
    // behind it.
    std::memcpy(edge.data() + 232, "AiM-", 4);
    EXPECT_EQ(parse_discovery(edge)->aim_identifier, "AiM-");
}

TEST(DiscoveryReply, OperationLayout) {
    const Bytes d = reply();
    dash_teste::call(
        109, [&](nucleo::wire::W& w) { w.bytes(d); },
        [](nucleo::wire::R& r) {
            EXPECT_EQ(r.u8(), 1);
            EXPECT_EQ(r.str(), "10.0.0.1");
            EXPECT_EQ(r.str(), "Demo7");
            EXPECT_EQ(r.str(), "1.2.10");
            EXPECT_EQ(r.u32(), 6013123u);
            EXPECT_EQ(r.str(), "AiM-MYC6-6013123");
            EXPECT_EQ(r.opt_str(), "AiM-MYC6-6013123");
        });
    // The marker is right but one byte is missing: status 0, then a zero flag and no fields.
    EXPECT_EQ(dash_teste::raw_call(109, [](nucleo::wire::W& w) { w.bytes(Bytes(235, 0xEC)); }),
              (Bytes{0, 0}));
}

}  // namespace
