// The math operations through the C boundary: exact reply bytes of operation 50, the reference
// lists of 51 and 53, and the bridge failure for unreadable requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/session.h"
#include "ffi/ffi.h"
#include "wire/wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sends a request through the C boundary and returns the reply as an owned vector. The bytes are
// copied before zv_free, because the buffer must not be read after it. An empty request is passed
// as a null pointer with length 0.
Bytes call(std::uint32_t op, const Bytes& req) {
    ZvBuffer b = zv_call(op, req.empty() ? nullptr : req.data(), req.size());
    Bytes out(b.ptr, b.ptr + b.len);
    zv_free(b);
    return out;
}

// Builds the request of operations 50 and 51: a single string, written as a four-byte length
// followed by its bytes.
Bytes text_request(const std::string& s) {
    nucleo::wire::W w;
    w.str(s);
    return Bytes(w.data(), w.data() + w.size());
}

// Writes the low byte first whatever the host's byte order, so expected replies can be spelled out
// byte by byte: 26 becomes 26, 0, 0, 0.
Bytes le32(std::uint32_t v) {
    return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16),
            Bytes::value_type(v >> 24)};
}

TEST(MathOps, CheckAnswersZeroForAParsingFormula) {
    // The first byte is success of the call, and the second says that no error text follows.
    EXPECT_EQ(call(50, text_request("\"RPM\" * 2")), (Bytes{0, 0}));
}

TEST(MathOps, CheckAnswersTheErrorTextByteForByte) {
    const std::string text = "Esperava \"(\" depois de RPM";
    // A formula that does not parse is still a successful call, so the reply starts with 0. The 1
    // announces the length and the text.
    Bytes want = {0, 1};
    Bytes len = le32(static_cast<std::uint32_t>(text.size()));
    want.insert(want.end(), len.begin(), len.end());
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_EQ(call(50, text_request("RPM * 2")), want);
}

TEST(MathOps, UnreadableRequestIsTheBridgeFailure) {
    Bytes bad = {5, 0, 0, 0, 'a'};  // claims five bytes, has one
    Bytes reply = call(50, bad);
    // Stops the test before the slice below could read past a short reply.
    ASSERT_GE(reply.size(), 9u);
    EXPECT_EQ(reply[0], 1);
    // After the failure byte come two little-endian 32-bit numbers, 99 and 1.
    EXPECT_EQ(Bytes(reply.begin() + 1, reply.begin() + 9), (Bytes{99, 0, 0, 0, 1, 0, 0, 0}));
    // An empty request lacks even the channel count that operation 53 reads first, and it must
    // fail with exactly the same bytes.
    EXPECT_EQ(call(53, {}), reply);
}

TEST(MathOps, ReferencesListsNamesSortedWithoutBareWordsOrRepeats) {
    // Names are compared with their case here, so "A" and "a" both stay, and the capital sorts
    // first. The bare word lap is in the formula but not in the list.
    Bytes reply = call(51, text_request("\"b\" + \"a\" + \"A\" + \"b\" + IF(\"a\", lap, 0)"));
    nucleo::wire::R r(reply.data(), reply.size());
    EXPECT_EQ(r.u8(), 0);  // success
    EXPECT_EQ(r.u8(), 1);  // the formula parses
    EXPECT_EQ(r.strs(), (std::vector<std::string>{"A", "a", "b"}));
    EXPECT_TRUE(r.ok());
    // An unparseable formula is not a failed call: success, then 0, and no list after it.
    EXPECT_EQ(call(51, text_request("1 +")), (Bytes{0, 0}));
}

TEST(MathOps, NeedsLowerCasesAndSkipsFormulasThatDoNotParse) {
    nucleo::wire::W w;
    // The count must equal the number of records written by the loop, since the reader relies on
    // it to find where the list ends.
    w.u32(3);
    // Unlike operation 51, this one folds case, so "a" and "A" become one name. The third formula
    // contributes nothing and does not make the call fail. Each record is name, formula, unit,
    // rate and two further strings, in that order.
    for (const char* f : {"\"a\" + \"A\"", "\"Água\" * 2", "bad formula"}) {
        w.str("m");
        w.str(f);
        w.str("");
        w.f64(10);
        w.str("");
        w.str("");
    }
    Bytes reply = call(53, Bytes(w.data(), w.data() + w.size()));
    nucleo::wire::R r(reply.data(), reply.size());
    EXPECT_EQ(r.u8(), 0);
    EXPECT_EQ(r.strs(), (std::vector<std::string>{"a", "água"}));
}

}  // namespace

namespace {

// Operation 52 end to end: a session with laps from 10 s to 70 s, one channel at 10 Hz and one
// that fails; the reply carries the channel and the (name, error) pair.
TEST(MathOps, EvaluateAnswersChannelsThenErrorPairs) {
    nucleo::wire::W w;
    w.u32(2);
    for (const char* f : {"\"RPM\" / 100", "\"Nope\""}) {
        // f[0] is the opening quote, so f[1] is the first letter of the channel name and tells the
        // two formulas apart.
        w.str(f[1] == 'R' ? "Giro" : "Falha");
        w.str(f);
        w.str("x");
        w.f64(10);
        w.str("");
        w.str("");
    }
    nucleo::telemetry::Session s;
    nucleo::telemetry::Lap a;
    a.start = 10;
    a.end = 40;
    nucleo::telemetry::Lap b;
    b.number = 2;
    b.start = 40;
    b.end = 70;
    s.laps = {a, b};
    std::vector<double> t, v;
    // The samples run from 0 to 70 s, beginning before the first lap, so the reply shows that the
    // grid follows the laps and not the data.
    for (int i = 0; i <= 700; ++i) {
        t.push_back(i / 10.0);
        v.push_back(9000);
    }
    s.channels.push_back(nucleo::telemetry::Channel::make("rpm", "RPM", "rpm", t, v));
    // The session has to follow the channel list in the same buffer, the order in which the
    // operation reads them.
    nucleo::codec::put_session(w, s);
    Bytes reply = call(52, Bytes(w.data(), w.data() + w.size()));
    nucleo::wire::R r(reply.data(), reply.size());
    EXPECT_EQ(r.u8(), 0);
    auto channels = nucleo::codec::get_channels(r);
    // The failing formula produces no channel, not an empty one; it appears only among the errors
    // below.
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].id, "math:Giro");
    EXPECT_EQ(channels[0].unit, "x");
    // Sixty seconds at 10 Hz give 600 steps and, with both ends included, 601 points.
    ASSERT_EQ(channels[0].times.size(), 601u);
    EXPECT_EQ(channels[0].times.front(), 10.0);
    EXPECT_EQ(channels[0].times.back(), 70.0);
    EXPECT_EQ(channels[0].values[123], 90.0);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.str(), "Falha");
    EXPECT_EQ(r.str(), "Esta sessão não tem o canal \"Nope\"");
    EXPECT_TRUE(r.ok());
    // Nothing may follow the error pairs, so an extra field in the reply would be noticed here.
    EXPECT_EQ(r.left(), 0u);
}

}  // namespace
