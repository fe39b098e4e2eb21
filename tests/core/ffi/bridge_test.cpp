// The C boundary: reply layout, the bridge failures and the dispatcher chain's refusal of every
// unowned number.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ffi/ffi.h"

namespace {

// Drives zv_call as a C caller would, with requests laid out by hand instead of by the core's
// writer, so the byte layout itself is tested. call() copies a reply and releases it; u32_at() and
// message_of() take it apart. A success is status 0 and the output. A failure is status 1, a
// 32-bit 99, a 32-bit reason (1 for an unreadable request, 3 for an unknown operation), the text
// length and, from byte 13, the text.
struct Reply {
    std::vector<std::uint8_t> bytes;
    size_t cap = 0;
};

// The bytes are copied before zv_free, since b.ptr must not be used after it. An empty request is
// passed as a null pointer, and cap must equal len in every reply that comes through here.
Reply call(std::uint32_t op, const std::vector<std::uint8_t>& req) {
    ZvBuffer b = zv_call(op, req.empty() ? nullptr : req.data(), req.size());
    Reply r{std::vector<std::uint8_t>(b.ptr, b.ptr + b.len), b.cap};
    EXPECT_EQ(b.cap, b.len);
    zv_free(b);
    return r;
}

// memcpy is used because offsets such as 1, 5 and 9 are not aligned for a 32-bit read. There is no
// bounds check: b must hold at least at + 4 bytes.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Only for failure replies of at least 13 bytes; with fewer, the start would lie past the end.
std::string message_of(const std::vector<std::uint8_t>& b) {
    return std::string(b.begin() + 13, b.end());
}

TEST(Bridge, VersionIsOne) { EXPECT_EQ(zv_bridge_version(), 1u); }

TEST(Bridge, UnownedNumbersAreRefusedWithTheirNumber) {
    const std::uint32_t unowned[] = {0, 4, 5, 9, 13, 19, 26, 29, 47, 49, 54, 63, 64, 68, 69, 78,
                                     79, 91, 98, 99, 111, 115, 119, 152, 1000, 0xFFFFFFFFu};
    for (std::uint32_t op : unowned) {
        SCOPED_TRACE(op);
        Reply r = call(op, {});
        const std::string text = "operação desconhecida: " + std::to_string(op);
        // One status byte and three 32-bit fields, 1 + 3 × 4 = 13, come before the text.
        ASSERT_EQ(r.bytes.size(), 13 + text.size());
        EXPECT_EQ(r.bytes[0], 1);
        EXPECT_EQ(u32_at(r.bytes, 1), 99u);
        EXPECT_EQ(u32_at(r.bytes, 5), 3u);
        EXPECT_EQ(u32_at(r.bytes, 9), r.bytes.size() - 13);
        EXPECT_EQ(message_of(r.bytes), text);
    }
}

// The text before the number is 25 bytes, as ç and ã take two each in UTF-8: 13 + 25 + 1 = 39 and
// 13 + 25 + 3 = 41.
TEST(Bridge, ZeroAndOneFiftyTwoHaveTheDocumentedLengths) {
    EXPECT_EQ(call(0, {}).bytes.size(), 39u);
    EXPECT_EQ(call(152, {}).bytes.size(), 41u);
}

TEST(Bridge, NullPointerWithLengthIsAnEmptyRequest) {
    // call() always passes a matching length, so zv_call is used directly. The 40 has to be
    // ignored, or the core would read through a null pointer.
    ZvBuffer b = zv_call(110, nullptr, 40);
    ASSERT_GE(b.len, 13u);
    std::vector<std::uint8_t> bytes(b.ptr, b.ptr + b.len);
    zv_free(b);
    // deviceModel needs a text: an empty request is unreadable.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(u32_at(bytes, 1), 99u);
    EXPECT_EQ(u32_at(bytes, 5), 1u);
    EXPECT_EQ(message_of(bytes), "dados inválidos na ponte");
    // The message has 24 characters, and á takes two bytes.
    EXPECT_EQ(bytes.size(), 13u + 25u);
}

// A byte field is a 32-bit length followed by the data: 1, 2, 3 becomes 3, 0, 0, 0, 1, 2, 3 on a
// little-endian machine.
std::vector<std::uint8_t> bytes_request(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> req(4);
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    std::memcpy(req.data(), &n, 4);
    req.insert(req.end(), data.begin(), data.end());
    return req;
}

// 300 × 255 = 76500, and 76500 - 65536 = 10964.
TEST(Bridge, ChecksumSumsBytesModulo65536) {
    struct Case {
        std::vector<std::uint8_t> data;
        std::uint32_t sum;
    } cases[] = {
        {{}, 0},
        {{0xFF, 0xFF}, 510},
        {std::vector<std::uint8_t>(300, 0xFF), 10964},
    };
    for (const auto& c : cases) {
        Reply r = call(100, bytes_request(c.data));
        ASSERT_EQ(r.bytes.size(), 5u);
        EXPECT_EQ(r.bytes[0], 0);
        EXPECT_EQ(u32_at(r.bytes, 1), c.sum);
    }
}

// The length prefix decides what is summed, so both requests give 6.
TEST(Bridge, ExtraBytesAfterTheRequestAreIgnored) {
    auto req = bytes_request({1, 2, 3});
    auto longer = req;
    longer.insert(longer.end(), {9, 9, 9, 9, 9});
    EXPECT_EQ(call(100, req).bytes, call(100, longer).bytes);
}

TEST(Bridge, RequestEndingInsideAFieldIsUnreadable) {
    auto req = bytes_request({1, 2, 3});
    // The prefix still says 3 but only two bytes follow; the request is refused as a whole instead
    // of summing what is there.
    req.pop_back();
    Reply r = call(100, req);
    EXPECT_EQ(r.bytes[0], 1);
    EXPECT_EQ(u32_at(r.bytes, 5), 1u);
}

std::vector<std::uint8_t> text_request(const std::string& s) {
    return bytes_request(std::vector<std::uint8_t>(s.begin(), s.end()));
}

// The output is a single model byte. An unknown name gives 0 in a successful reply, not a failure.
TEST(Bridge, DeviceModelReadsTheNamePrefix) {
    struct Case {
        const char* name;
        std::uint8_t model;
    } cases[] = {
        {"AiM-MYC6-12345", 6}, {"aim-m6-1", 6},  {"AIM-MYC5-77", 5}, {"AiM-M5-", 5},
        {"AiM-MYC4-1", 0},     {"MyChron6", 0}, {"", 0},           {"AiM-M6", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = call(110, text_request(c.name));
        ASSERT_EQ(r.bytes.size(), 2u);
        EXPECT_EQ(r.bytes[0], 0);
        EXPECT_EQ(r.bytes[1], c.model);
    }
}

// The length prefix is right here, so the refusal comes from the UTF-8 check alone; it carries the
// same reason 1 as a truncated request.
TEST(Bridge, TextThatIsNotUtf8IsUnreadable) {
    Reply r = call(110, bytes_request({0xFF, 0xFE}));
    EXPECT_EQ(r.bytes[0], 1);
    EXPECT_EQ(u32_at(r.bytes, 5), 1u);
}

TEST(Bridge, FreeAndAllocToleratePointlessArguments) {
    zv_free(ZvBuffer{nullptr, 0, 0});
    std::uint8_t x = 0;
    zv_free(ZvBuffer{&x, 1, 0});  // capacity 0: nothing is released
    // A request for 0 bytes must still return a pointer with at least one writable byte, and the
    // same size 0 is handed back on release.
    std::uint8_t* p = zv_alloc(0);
    ASSERT_NE(p, nullptr);
    p[0] = 7;
    zv_dealloc(p, 0);
    zv_dealloc(nullptr, 10);
}

}  // namespace
